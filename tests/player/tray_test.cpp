// Eject, the tray closing on another disc, and the wait for the drive.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rig.h"

namespace kestrel::testing {
namespace {

// Each test starts with a ten-track disc identified and the tray closed. A click on Eject opens a
// closed tray and closes an open one, so pairs of clicks below are an opening and a closing. After
// a closing, discChanged stays 1 until a pass has settled what the drive holds; discPresent then
// tells a disc from an empty tray.
class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.drive.Insert(FakeDisc::Even(10, 60));
    rig.Open();
    rig.Pass();
  }
  const PlayerState& p() const { return rig.ctx.player; }
  // Looks for the two colours of a usable track, 12 for the current one and 10 for the others, in
  // all 22 cells.
  bool StripAllDim() const {
    for (int n = 1; n <= 22; ++n) {
      if (rig.CellShows(n, 10) || rig.CellShows(n, 12)) return false;
    }
    return true;
  }
  // Binary mode keeps the line ends as written; a file that can't be opened gives an empty string.
  std::string ConfigText() const {
    std::ifstream in(rig.folder / "KSTP.INI", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Rig rig;
};

TEST_F(Tray, EjectWritesNoDiskDimsTheStripAndRefusesTransport) {
  rig.ClickControl("Play");
  rig.PassFor(2000);
  rig.ClickControl("Eject");
  EXPECT_EQ(rig.drive.ejects(), 1);
  EXPECT_TRUE(rig.drive.door_open());
  EXPECT_EQ(p().discChanged, 1);
  EXPECT_EQ(p().currentTrack, 0);
  EXPECT_FALSE(rig.PlayIndicatorLit());
  EXPECT_TRUE(rig.TitleLineReads(1, "No disk", 10));
  EXPECT_TRUE(rig.TitleLineReads(2, "", 10));
  rig.Pass();
  EXPECT_TRUE(StripAllDim());

  // Play has already reached the drive once, so the counts are compared with these values and not
  // with zero.
  const std::size_t plays = rig.drive.plays().size();
  const std::size_t seeks = rig.drive.seeks().size();
  const int stops = rig.drive.stops();
  for (const char* control : {"Play", "Stop", "Scan", "Pause", "Rev", "Skip-Rv", "Skip-FF", "FF"}) {
    rig.ClickControl(control);
  }
  // The middle of track 1's strip cell: x 139 within 131 to 146, and panel row 88 is screen row
  // 232, within 226 to 239.
  rig.Click(131 + 8, 88);
  EXPECT_EQ(rig.drive.plays().size(), plays);
  EXPECT_EQ(rig.drive.seeks().size(), seeks);
  EXPECT_EQ(rig.drive.stops(), stops);
  EXPECT_EQ(rig.drive.resumes(), 0);
}

TEST_F(Tray, NoDiskIsWrittenOnceWhileTheTrayStaysOpen) {
  // The drive's own button opens the tray without the player's knowledge, so it takes a pass to
  // notice.
  rig.drive.PressEjectButton();
  rig.Pass();  // finds the door open
  EXPECT_EQ(p().discChanged, 1);
  rig.Pass();
  EXPECT_EQ(rig.locals.noDiskShown, 1);
  EXPECT_TRUE(rig.TitleLineReads(1, "No disk", 10));
  // Something else on the line stays: the text is not written again.
  for (int x = 136; x < 456; ++x) rig.vga.SetPixel(x, 168, 3);
  // Row 168 runs through the title line's rows, 160 to 175, so a rewrite in any of these passes
  // would paint over it.
  rig.PassFor(500);
  EXPECT_EQ(rig.vga.Pixel(200, 168), 3);
}

TEST_F(Tray, ClosingOnAnotherDiscIdentifiesItAndMakesTrackOneCurrent) {
  rig.Click(131 + 18 * 5 + 8, 88);  // track 6
  rig.ClickControl("Eject");
  rig.Pass();
  const FakeDisc other = FakeDisc::WithLengths({100, 90, 80, 70});
  rig.drive.PutBehindTray(other);
  rig.ClickControl("Eject");  // with the tray open: close it only
  EXPECT_EQ(rig.drive.closes(), 1);
  EXPECT_EQ(rig.drive.ejects(), 1);
  rig.Pass();
  EXPECT_EQ(p().discChanged, 0);
  EXPECT_EQ(p().discPresent, 1);
  EXPECT_EQ(p().discInfo.lastTrack, 4);
  EXPECT_EQ(p().currentTrack, 1);
  // The second length given was 90 seconds, stored as 1 minute and 30 seconds; entry 2 is track 2.
  EXPECT_EQ(p().trackTable[2].lengthMinutes, 1);
  EXPECT_EQ(p().trackTable[2].lengthSeconds, 30);
  EXPECT_EQ(p().discId.size(), 8U);
  EXPECT_NE(ConfigText().find("[" + p().discId + "]"), std::string::npos) << "its catalogue entry is appended";
  rig.Pass();
  EXPECT_TRUE(rig.CellShows(1, 12));
  EXPECT_TRUE(rig.CellShows(4, 10));
  // The old disc had a track 5 and this one has not, so its cell must have lost its colour.
  EXPECT_FALSE(rig.CellShows(5, 10));

  rig.ClickControl("Play");
  // The start comes from the new disc's layout; one left over from the old table would differ if
  // the discs did.
  EXPECT_EQ(rig.drive.plays().back().start, other.Start(1));
}

TEST_F(Tray, TrayClosedOnNothingLeavesTheEmptyState) {
  rig.ClickControl("Eject");
  rig.drive.RemoveDisc();
  rig.ClickControl("Eject");
  rig.Pass();
  EXPECT_EQ(p().discChanged, 0);
  EXPECT_EQ(p().discPresent, 0);
  rig.ClickControl("Play");
  EXPECT_TRUE(rig.drive.plays().empty());
}

TEST_F(Tray, AltRInTheEmptyStateKeepsNoDiskAndNotTheRemovedDiscsTitle) {
  // The title is planted so that a redraw taking it from the player's state would show up on the
  // line.
  rig.ctx.player.discTitle = "Removed disc";
  rig.ClickControl("Eject");
  rig.drive.RemoveDisc();
  rig.ClickControl("Eject");
  rig.Pass();
  ASSERT_EQ(p().discPresent, 0);
  rig.keyboard.PushExtended(platform::scan::kAltR);
  player::HandleKey(rig.ctx, rig.locals);
  EXPECT_TRUE(rig.TitleLineReads(1, "No disk", 10));
  EXPECT_FALSE(rig.TitleLineReads(1, "Removed disc", 10));
}

TEST_F(Tray, AltRWithTheTrayOpenWritesNoDiskAgain) {
  rig.ctx.player.discTitle = "Removed disc";
  rig.ClickControl("Eject");
  rig.drive.RemoveDisc();
  rig.Pass();
  ASSERT_TRUE(rig.TitleLineReads(1, "No disk", 10));
  rig.keyboard.PushExtended(platform::scan::kAltR);
  player::HandleKey(rig.ctx, rig.locals);
  // The tray is still open here, so the line is checked only after a pass has had its turn to
  // write it.
  rig.Pass();
  EXPECT_TRUE(rig.TitleLineReads(1, "No disk", 10));
}

TEST_F(Tray, OpeningTheTrayDuringAScanEndsItAndRepeatStaysOn) {
  rig.ClickControl("Scan");
  rig.Pass();
  rig.drive.PressEjectButton();
  rig.Pass();
  EXPECT_EQ(p().playMode, play_mode::kNormal);
  // The label goes from colour 10, lit, to colour 1; both are counted, so a label that was wiped
  // away would not pass.
  EXPECT_EQ(rig.LabelPixels(48, 10), 0);
  EXPECT_GT(rig.LabelPixels(48, 1), 0);

  // The same disc is still in the tray, so after this pass Repeat is switched on with a disc
  // present.
  rig.ClickControl("Eject");  // close
  rig.Pass();
  rig.ClickControl("Repeat");
  rig.drive.PressEjectButton();
  rig.Pass();
  EXPECT_EQ(p().playMode, play_mode::kRepeat);
}

TEST_F(Tray, RepeatSwitchedOnWithTheTrayOpenFollowsTheNewDisc) {
  rig.ClickControl("Eject");
  rig.ClickControl("Repeat");
  EXPECT_EQ(p().playMode, play_mode::kRepeat);
  // No track is current while the tray is open, so repeat has 0 to hold until a disc is
  // identified.
  EXPECT_EQ(p().repeatTrack, 0);
  rig.drive.PutBehindTray(FakeDisc::Even(4, 30));
  rig.ClickControl("Eject");
  rig.Pass();
  const std::size_t plays = rig.drive.plays().size();
  const int stops = rig.drive.stops();
  const std::int64_t before = rig.clock.NowMs();
  rig.Pass(10);
  EXPECT_EQ(rig.drive.plays().size(), plays) << "no jump to a track the disc lacks";
  EXPECT_EQ(rig.drive.stops(), stops);
  // Measured on the virtual clock: the pass adds 10 ms itself, and settling the repeat track must
  // not add a long wait.
  EXPECT_LT(rig.clock.NowMs() - before, 1000);
  EXPECT_EQ(p().currentTrack, 1);
  EXPECT_EQ(p().repeatTrack, 1);

  rig.ClickControl("Play");  // repeat now keeps track 1
  // 35 seconds outlast the 30-second track, so the newest play request must begin where the first
  // one did.
  rig.PassFor(35000);
  EXPECT_EQ(rig.drive.plays().back().start, rig.drive.plays().front().start);
  EXPECT_EQ(rig.CurrentTrack(), 1);
}

TEST_F(Tray, RepeatTrackBeyondTheNewDiscBecomesTheCurrentTrack) {
  // Track 9 starts at 131 + 18 * 8 = 275, and 8 more pixels reach its middle. Repeat then holds 9,
  // which a disc of four tracks can't satisfy.
  rig.Click(131 + 18 * 8 + 8, 88);  // track 9
  rig.ClickControl("Repeat");
  rig.ClickControl("Eject");
  rig.drive.PutBehindTray(FakeDisc::Even(4, 30));
  rig.ClickControl("Eject");
  rig.PassFor(200);
  EXPECT_EQ(p().repeatTrack, 1);
  EXPECT_EQ(p().currentTrack, 1);
}

TEST_F(Tray, ReadyWaitAsksOncePerPassAndGivesUpAfterThirtySeconds) {
  rig.ClickControl("Eject");
  rig.Pass();
  // An hour, far longer than the test runs, so the drive never becomes ready.
  rig.drive.set_ready_delay_ms(3'600'000);
  rig.ClickControl("Eject");
  // Taken after the click, so questions asked while closing don't count towards the pass.
  const int asked = rig.drive.discInfoQuestions();
  rig.Pass();
  // One for the status, one for the ready question.
  EXPECT_EQ(rig.drive.discInfoQuestions() - asked, 2);
  EXPECT_EQ(p().discChanged, 1);
  rig.PassFor(29000, 500);
  EXPECT_EQ(p().discChanged, 1) << "still waiting";
  rig.ClickControl("Play");
  EXPECT_TRUE(rig.drive.plays().empty()) << "transport refused while waiting";
  // The passes so far add up to 29,010 ms, short of the limit; these 1,500 bring them to 30,510
  // and over it.
  rig.PassFor(1500, 500);
  EXPECT_EQ(p().discChanged, 0);
  EXPECT_EQ(p().discPresent, 0) << "counted as absent";
}

TEST_F(Tray, ASlowDriveIsIdentifiedOnceItAnswersReady) {
  rig.ClickControl("Eject");
  rig.Pass();
  rig.drive.set_ready_delay_ms(4000);
  rig.drive.PutBehindTray(FakeDisc::Even(6, 30));
  rig.ClickControl("Eject");
  // 3,000 ms is short of the 4,000 ms delay; the next 1,500 go past it, and the disc is identified
  // well before the wait would give up.
  rig.PassFor(3000, 100);
  EXPECT_EQ(p().discChanged, 1);
  rig.PassFor(1500, 100);
  EXPECT_EQ(p().discChanged, 0);
  EXPECT_EQ(p().discPresent, 1);
  EXPECT_EQ(p().discInfo.lastTrack, 6);
}

TEST_F(Tray, EjectDuringTheReadyWaitOpensTheTray) {
  rig.ClickControl("Eject");
  rig.Pass();
  rig.drive.set_ready_delay_ms(3'600'000);
  rig.ClickControl("Eject");
  rig.Pass();
  rig.ClickControl("Eject");
  EXPECT_TRUE(rig.drive.door_open());
  // The first and third clicks open the tray; the second closes it and is not counted as an eject.
  EXPECT_EQ(rig.drive.ejects(), 2);
}

}  // namespace
}  // namespace kestrel::testing
