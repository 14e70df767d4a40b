// The panel's transport controls and the monitor that follows the drive.
#include <gtest/gtest.h>

#include "rig.h"

namespace kestrel::testing {
namespace {

// Load puts one copy of the disc into the drive and keeps another, from which StartOf works out
// the frames a test expects. It also opens the panel and runs one pass, so a test begins with the
// first pass behind it and changes the settings it needs afterwards.
class Playback : public ::testing::Test {
 protected:
  void Load(FakeDisc d) {
    disc = std::move(d);
    rig.drive.Insert(disc);
    rig.Open();
    rig.Pass();
  }
  const PlayerState& p() const { return rig.ctx.player; }
  std::int32_t StartOf(int track) const { return disc.Start(track); }
  // Frames into the current play, from the drive's own position.
  std::int32_t Into(int track) { return rig.drive.position() - StartOf(track); }
  // Centre of a cell in panel coordinates: track 3 is at 131 + 36 + 8 = 175. Clicking a track the
  // disc has plays it, so this also serves to start play at a given track.
  void ClickCell(int track) { rig.Click(131 + 18 * (track - 1) + 8, 88); }

  Rig rig;
  FakeDisc disc;
};

TEST_F(Playback, PlayLightsTheIndicatorAndTheTimeRuns) {
  Load(FakeDisc::Even(10, 60));
  EXPECT_FALSE(rig.PlayIndicatorLit());
  rig.ClickControl("Play");
  ASSERT_EQ(rig.drive.plays().size(), 1U);
  EXPECT_EQ(rig.drive.plays()[0].start, StartOf(1));
  EXPECT_EQ(rig.drive.plays()[0].count, disc.leadOut - StartOf(1)) << "plays to the end of the disc";

  rig.Pass();
  EXPECT_TRUE(rig.PlayIndicatorLit());
  const std::vector<std::uint8_t> early = rig.vga.framebuffer();
  rig.PassFor(5000);
  EXPECT_EQ(p().trackMinute, 0);
  EXPECT_EQ(p().trackSecond, 5);
  EXPECT_NE(rig.vga.framebuffer(), early) << "the readout shows the running time";
}

TEST_F(Playback, TrackChangeDuringPlayRedrawsTitlesAndStripOnce) {
  Load(FakeDisc::Even(10, 20));
  rig.ClickControl("Play");
  // 19 s is still inside the 20 s of track 1, and 2 s more is inside track 2.
  rig.PassFor(19000);
  EXPECT_EQ(rig.CurrentTrack(), 1);
  EXPECT_TRUE(rig.CellShows(1, 12));
  rig.PassFor(2000);
  EXPECT_EQ(rig.CurrentTrack(), 2);
  EXPECT_TRUE(rig.CellShows(2, 12));
  EXPECT_FALSE(rig.CellShows(1, 12));

  // Wipe the cell: later passes of the same track leave it alone.
  for (int y = 144 + 82; y <= 144 + 95; ++y)
    for (int x = 149; x < 165; ++x) rig.vga.SetPixel(x, y, 0);
  // 3 s more stays inside track 2, so a cell that reappears would mean the strip is redrawn on
  // passes without a track change.
  rig.PassFor(3000);
  EXPECT_FALSE(rig.CellShows(2, 12));
}

TEST_F(Playback, PauseKeepsTheTimeAndPlayResumes) {
  Load(FakeDisc::Even(10, 60));
  rig.ClickControl("Play");
  rig.PassFor(5000);
  rig.ClickControl("Pause");
  EXPECT_EQ(p().paused, 1);
  rig.PassFor(3000);
  EXPECT_FALSE(rig.PlayIndicatorLit());
  EXPECT_EQ(p().trackSecond, 5) << "a paused disc shows the time it stopped at";

  rig.ClickControl("Play");
  EXPECT_EQ(rig.drive.resumes(), 1);
  EXPECT_EQ(p().paused, 0);
  rig.PassFor(2000);
  // 5 s before the pause and 2 s after it; the 3 s spent paused do not count.
  EXPECT_EQ(p().trackSecond, 7);
  EXPECT_EQ(rig.drive.plays().size(), 1U) << "resumed, not restarted";
}

TEST_F(Playback, PauseWhilePausedResumesExceptInTheFirstSecond) {
  Load(FakeDisc::Even(10, 60));
  rig.ClickControl("Play");
  rig.PassFor(3000);
  rig.ClickControl("Pause");
  rig.Pass();
  rig.ClickControl("Pause");
  EXPECT_EQ(rig.drive.resumes(), 1);
  EXPECT_EQ(p().paused, 0);

  ClickCell(2);
  // Only 10 ms into the track, so the running time is still 0:00 when Pause stops it.
  rig.Pass(10);
  rig.ClickControl("Pause");  // at 0:00 of the track
  rig.Pass();
  rig.ClickControl("Pause");
  EXPECT_EQ(rig.drive.resumes(), 1) << "a running time of 0:00 cannot be told from stopped";
  EXPECT_EQ(p().paused, 1);
}

TEST_F(Playback, PauseWhileStoppedDoesNothing) {
  Load(FakeDisc::Even(10, 60));
  rig.ClickControl("Pause");
  EXPECT_EQ(rig.drive.resumes(), 0);
  EXPECT_EQ(rig.drive.stops(), 0);
  EXPECT_TRUE(rig.drive.plays().empty());
}

TEST_F(Playback, StopShowsZeroAndLeavesThePickupAtTheTrackStart) {
  Load(FakeDisc::Even(10, 60));
  ClickCell(3);
  rig.PassFor(10000);
  rig.ClickControl("Stop");
  ASSERT_FALSE(rig.drive.seeks().empty());
  // Track 3 starts at 150 + 2 * 4500 = 9150. The seek puts the pickup exactly there, which is why
  // the next pass reads 0:00.
  EXPECT_EQ(rig.drive.seeks().back(), StartOf(3));
  rig.Pass();
  EXPECT_EQ(p().trackMinute, 0);
  EXPECT_EQ(p().trackSecond, 0);
  EXPECT_EQ(rig.CurrentTrack(), 3);
  EXPECT_FALSE(rig.drive.playing());
}

struct SkipCase {
  const char* name;
  bool playing;
  int from;
  const char* control;
  int to;
};

constexpr SkipCase kSkipCases[] = {
    {"ff_stopped", false, 4, "Skip-FF", 5},        {"ff_stopped_wraps", false, 10, "Skip-FF", 1},
    {"rv_stopped_wraps", false, 1, "Skip-Rv", 10}, {"ff_playing", true, 4, "Skip-FF", 5},
    {"ff_playing_wraps", true, 10, "Skip-FF", 1},  {"rv_playing_wraps", true, 1, "Skip-Rv", 10},
};

class Skips : public Playback, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(Skips, SeekWhenStoppedPlayWhenPlaying) {
  const SkipCase& c = GetParam();
  Load(FakeDisc::Even(10, 60));
  if (c.playing) {
    ClickCell(c.from);
    rig.PassFor(2000);
  } else {
    // Clicking a cell would start play, so the stopped cases set the current track directly.
    rig.ctx.player.currentTrack = static_cast<std::int16_t>(c.from);
  }
  const std::size_t plays = rig.drive.plays().size();
  rig.ClickControl(c.control);
  EXPECT_EQ(rig.CurrentTrack(), c.to);
  if (c.playing) {
    ASSERT_EQ(rig.drive.plays().size(), plays + 1);
    EXPECT_EQ(rig.drive.plays().back().start, StartOf(c.to));
  } else {
    EXPECT_EQ(rig.drive.plays().size(), plays);
    ASSERT_FALSE(rig.drive.seeks().empty());
    EXPECT_EQ(rig.drive.seeks().back(), StartOf(c.to));
  }
  // The next pass must not undo the click's choice of track: the pickup is already at the new
  // start, so the drive's own position gives the same number.
  rig.Pass();
  EXPECT_EQ(rig.CurrentTrack(), c.to);
  EXPECT_EQ(p().trackSecond, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Skips, ::testing::ValuesIn(kSkipCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Playback, FfAndRevMoveBySkipTimeAcrossTrackEnds) {
  Load(FakeDisc::Even(10, 20));
  rig.ctx.settings.ffRewTime = 12;
  ClickCell(1);
  rig.PassFor(15000);
  rig.ClickControl("FF");  // 0:15 + 12 s is past track 1's 20 s
  // What is left over is dropped: 27 s would be 7 s into track 2, but play begins at its start.
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(2));
  rig.PassFor(5000);
  EXPECT_EQ(rig.CurrentTrack(), 2);
  rig.ClickControl("Rev");  // 0:05 - 12 s: 7 s before track 1's end
  EXPECT_EQ(rig.CurrentTrack(), 1);
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(1) + Frames(0, 13));
  rig.PassFor(1000);
  rig.ClickControl("Rev");  // 0:14 - 12 s stays within the track
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(1) + Frames(0, 2));
}

TEST_F(Playback, RepeatOnTrackFourComesBack) {
  Load(FakeDisc::Even(10, 20));
  ClickCell(4);
  rig.ClickControl("Repeat");
  EXPECT_EQ(p().repeatTrack, 4);
  rig.PassFor(19000);
  EXPECT_GT(rig.LabelPixels(60, 10), 0) << "the Repeat label is lit";
  const std::size_t plays = rig.drive.plays().size();
  std::int64_t jumpPassMs = 0;
  // Single passes find the one that sends the next play request; the clock limit ends the search
  // if none does.
  while (rig.drive.plays().size() == plays && rig.clock.NowMs() < 60000) {
    const std::int64_t before = rig.clock.NowMs();
    rig.Pass(50);
    // Ends up holding the time taken by the pass that jumped: its own 50 ms and the wait, at least
    // 1050 ms together.
    jumpPassMs = rig.clock.NowMs() - before;
  }
  ASSERT_EQ(rig.drive.plays().size(), plays + 1);
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(4));
  EXPECT_GE(jumpPassMs, 1050) << "the jump waits a second for the drive";
  EXPECT_EQ(rig.CurrentTrack(), 4);
  EXPECT_LT(Into(4), Frames(0, 2));
  rig.Pass();
  EXPECT_TRUE(rig.CellShows(4, 12));
}

TEST_F(Playback, RepeatOnTheLastTrackRestartsAtTheEnd) {
  Load(FakeDisc::Even(10, 20));
  ClickCell(10);
  rig.ClickControl("Repeat");
  // The track lasts 20 s, so the drive stops by itself at the lead-out and the player has to
  // notice and start again; the first recorded play is the click on the cell, the second the
  // restart.
  rig.PassFor(25000);
  ASSERT_EQ(rig.drive.plays().size(), 2U);
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(10));
  EXPECT_TRUE(rig.drive.playing());
  EXPECT_EQ(rig.CurrentTrack(), 10);
}

// Pause is no end of the disc, also on the repeated last track; a track
// picked while paused plays afresh, so its end is the disc's end again.
TEST_F(Playback, RepeatOnTheLastTrackPausesResumesAndStillRestartsAtTheEnd) {
  Load(FakeDisc::Even(10, 20));
  ClickCell(10);
  rig.ClickControl("Repeat");
  rig.PassFor(5000);
  rig.ClickControl("Pause");
  rig.PassFor(3000);
  EXPECT_FALSE(rig.drive.playing());
  EXPECT_EQ(rig.drive.plays().size(), 1U);
  EXPECT_EQ(p().trackSecond, 5);
  rig.ClickControl("Pause");
  EXPECT_EQ(rig.drive.resumes(), 1);
  rig.PassFor(1000);
  EXPECT_TRUE(rig.drive.playing());
  EXPECT_EQ(rig.drive.plays().size(), 1U) << "resumed, not restarted";
  EXPECT_EQ(p().trackSecond, 6);

  rig.ClickControl("Pause");
  rig.Pass();
  ClickCell(10);
  // The click is the second play and runs 20 s to the lead-out; by 21 s the restart must have made
  // the third.
  rig.PassFor(21000);
  ASSERT_EQ(rig.drive.plays().size(), 3U);
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(10));
  EXPECT_TRUE(rig.drive.playing());
}

// While a press is held the tracking reads the drive's resting place into
// the running time; Pause on a disc that stopped by itself still does nothing.
TEST_F(Playback, PauseHeldAfterTheDiscHasEndedDoesNothing) {
  Load(FakeDisc::Even(3, 10));
  const auto holdPause = [this] {
    // Holds Pause for 150 ms. HandleClick takes the panel position from the player state, while
    // the tracking follows the mouse, so both are set to the same point: panel row 78 is screen
    // row 222.
    rig.ctx.player.mouseX = 90;
    rig.ctx.player.mouseY = 78;
    rig.mouse.HostMove(90, 144 + 78);
    rig.mouse.HostButtons(1);
    rig.At(rig.clock.NowMs() + 150, [this] { rig.mouse.HostButtons(0); });
    player::HandleClick(rig.ctx, rig.locals);
  };
  ClickCell(3);
  // The 10 s track is over after 12 s. The pickup rests at the lead-out, frame 2400, which is 750
  // frames or 10 s past track 3's start, so the time read during the hold is not zero although
  // nothing is paused.
  rig.PassFor(12000);
  holdPause();
  EXPECT_EQ(rig.drive.resumes(), 0);
  EXPECT_EQ(rig.drive.plays().size(), 1U);

  // The same after a pause, and a track picked and played to the end.
  ClickCell(3);
  rig.PassFor(2000);
  rig.ClickControl("Pause");
  rig.Pass();
  ClickCell(3);
  rig.PassFor(12000);
  holdPause();
  rig.PassFor(1000);
  EXPECT_EQ(rig.drive.resumes(), 0);
  // One play for each of the three cell clicks, so nothing restarted the disc.
  EXPECT_EQ(rig.drive.plays().size(), 3U);
  EXPECT_FALSE(rig.drive.playing());
  EXPECT_EQ(p().trackSecond, 0);
}

TEST_F(Playback, NormalPlayStopsAtTheEndOfTheDisc) {
  Load(FakeDisc::Even(3, 10));
  ClickCell(3);
  rig.PassFor(12000);
  EXPECT_FALSE(rig.PlayIndicatorLit());
  EXPECT_EQ(rig.CurrentTrack(), 3);
  EXPECT_EQ(p().trackSecond, 0);
  EXPECT_EQ(rig.drive.plays().size(), 1U);
}

TEST_F(Playback, ScanStepsThroughTheTracksAndWraps) {
  Load(FakeDisc::Even(3, 20));
  rig.ctx.settings.scanTime = 3;
  ClickCell(2);
  rig.ClickControl("Scan");
  EXPECT_EQ(p().playMode, play_mode::kScan);
  // At 3 s a track, 10 s covers scans starting near 0, 3, 6 and 9 s: tracks 2, 3, 1 and 2.
  rig.PassFor(10000);
  std::vector<std::int32_t> starts;
  for (const auto& play : rig.drive.plays()) starts.push_back(play.start);
  // Track 2 from the cell, then each scan: 2, 3, wrap to 1, 2.
  ASSERT_GE(starts.size(), 5U);
  EXPECT_EQ(std::vector<std::int32_t>(starts.begin() + 1, starts.begin() + 5),
            (std::vector<std::int32_t>{StartOf(2), StartOf(3), StartOf(1), StartOf(2)}));
  // The scan time goes to the drive as a frame count, so play ends by itself when the step is
  // over.
  EXPECT_EQ(rig.drive.plays()[1].count, 3 * 75);
  EXPECT_GT(rig.LabelPixels(48, 10), 0) << "the Scan label is lit";

  rig.ClickControl("Repeat");  // refused during a scan
  EXPECT_EQ(p().playMode, play_mode::kScan);
  rig.ClickControl("Play");
  EXPECT_EQ(p().playMode, play_mode::kNormal);
  rig.Pass();
  EXPECT_EQ(rig.LabelPixels(48, 10), 0);
}

TEST_F(Playback, ScanOfATrackShorterThanTheScanTimeSkipsNoTrack) {
  Load(FakeDisc::WithLengths({20, 5, 20, 20}));
  rig.ctx.settings.scanTime = 12;
  rig.ClickControl("Scan");
  // 12 s, 5 s and 12 s bring track 4 in at about 29 s, within the 40 s run.
  rig.PassFor(40000);
  std::vector<std::int32_t> starts;
  for (const auto& play : rig.drive.plays()) starts.push_back(play.start);
  ASSERT_GE(starts.size(), 4U);
  EXPECT_EQ(std::vector<std::int32_t>(starts.begin(), starts.begin() + 4),
            (std::vector<std::int32_t>{StartOf(1), StartOf(2), StartOf(3), StartOf(4)}));
  // 375 frames instead of 900, which would have run 7 s into track 3.
  EXPECT_EQ(rig.drive.plays()[1].count, 5 * 75) << "the short track plays whole, and no further";
}

TEST_F(Playback, ScanSkipRvFromTheFirstTrackScansTheLast) {
  Load(FakeDisc::Even(5, 20));
  rig.ClickControl("Scan");
  rig.ClickControl("Skip-Rv");
  EXPECT_EQ(rig.CurrentTrack(), 5);
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(5));
}

TEST_F(Playback, CellAboveTheLastTrackOnlyAnimates) {
  Load(FakeDisc::Even(5, 60));
  // The strip has cells beyond the disc's last track, so cell 8 can be pressed although the disc
  // ends at 5.
  ClickCell(8);
  EXPECT_TRUE(rig.drive.plays().empty());
  EXPECT_TRUE(rig.drive.seeks().empty());
  EXPECT_EQ(rig.drive.stops(), 0);
  EXPECT_EQ(rig.CurrentTrack(), 1);
}

TEST_F(Playback, CellOfADiscTrackPlaysIt) {
  Load(FakeDisc::Even(5, 60));
  ClickCell(5);
  EXPECT_EQ(rig.drive.plays().back().start, StartOf(5));
  rig.Pass();
  EXPECT_TRUE(rig.CellShows(5, 12));
}

TEST_F(Playback, DiscStartingAtTrackThreeKeepsToItsTracks) {
  // The disc holds tracks 3 to 5. Wrapping has to use these limits: back from 3 gives 5 and
  // forward from 5 gives 3, and cell 1 counts as no track.
  Load(FakeDisc::WithLengths({30, 30, 30}, 3));
  EXPECT_EQ(rig.CurrentTrack(), 3) << "no row of another disc becomes current";
  ClickCell(1);
  EXPECT_TRUE(rig.drive.plays().empty());
  rig.ClickControl("Skip-Rv");
  EXPECT_EQ(rig.CurrentTrack(), 5);
  rig.ClickControl("Skip-FF");
  EXPECT_EQ(rig.CurrentTrack(), 3);
}

struct VolumeCase {
  const char* control;
  std::uint8_t left, right;
  std::int16_t step;
  std::uint8_t wantLeft, wantRight;
};

// In these rows the left level decides whether a step happens: left at 15 blocks Up even with
// right at 3, and left 1 with step 2 blocks Down. When a step does happen, each side is held
// within 0 to 15, so 14 + 2 gives 15 and 1 - 2 gives 0.
constexpr VolumeCase kVolumeCases[] = {
    {"Up", 8, 8, 1, 9, 9},   {"Down", 8, 8, 1, 7, 7}, {"Up", 14, 15, 2, 15, 15},
    {"Up", 15, 3, 2, 15, 3}, {"Down", 1, 1, 2, 1, 1}, {"Down", 3, 1, 2, 1, 0},
};

TEST(Volume, StepsHoldEachLevelWithinRangeAndRewriteTheMixer) {
  for (const VolumeCase& c : kVolumeCases) {
    Rig rig;
    rig.drive.Insert(FakeDisc::Even(3, 60));
    rig.Open();
    rig.ctx.player.soundCardPresent = 1;
    rig.ctx.player.cdVolumeLeft = c.left;
    rig.ctx.player.cdVolumeRight = c.right;
    rig.ctx.player.volumeStep = c.step;
    // Drops the port accesses made while opening, so only the click's own remain.
    rig.portLog.clear();
    rig.ClickControl(c.control);
    EXPECT_EQ(rig.ctx.player.cdVolumeLeft, c.wantLeft) << c.control << int{c.left};
    EXPECT_EQ(rig.ctx.player.cdVolumeRight, c.wantRight) << c.control << int{c.left};
    const std::uint16_t data = static_cast<std::uint16_t>(rig.ctx.soundCard.sbBasePort + 5);
    const std::uint16_t index = static_cast<std::uint16_t>(rig.ctx.soundCard.sbBasePort + 4);
    const platform::PortAccess reg{platform::PortAccess::Kind::kWrite, index, 0x28};
    // The index is written before the data, with the left level in the upper four bits: 9 and 9
    // give 0x99. The rows whose levels stay put expect the same two writes.
    const platform::PortAccess value{platform::PortAccess::Kind::kWrite, data,
                                     static_cast<std::uint8_t>(c.wantLeft * 16 + c.wantRight)};
    EXPECT_EQ(rig.portLog, (std::vector<platform::PortAccess>{reg, value}));
  }
}

TEST(Volume, WithoutASoundCardTheButtonsOnlyAnimate) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(3, 60));
  rig.Open();
  rig.ctx.player.cdVolumeLeft = 8;
  rig.portLog.clear();
  rig.ClickControl("Up");
  EXPECT_EQ(rig.ctx.player.cdVolumeLeft, 8);
  EXPECT_TRUE(rig.portLog.empty());
}

}  // namespace
}  // namespace kestrel::testing
