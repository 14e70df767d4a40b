/*
 * Runs the graphical part of the player on an emulated machine and checks what is left on the
 * screen, in the player state and in the console log. Some tests only open the panel and step
 * single passes; others call RunGraphicsPhase, which returns when its loop ends, so the key or
 * quit request that ends it has to be queued beforehand. Time is the rig's virtual clock.
 */
#include "shell/graphics_phase.h"

#include <gtest/gtest.h>

#include <string>

#include "mouse/mouse_calls.h"
#include "rig.h"
#include "shell/program.h"

namespace kestrel::testing {
namespace {

constexpr const char* kClosingLine = "Grey HARBOUR EDiTiON of kESTREl cd pLAYEr. Version 1.00";

TEST(GraphicsPhase, OpensThePanelOnTheDiscWithThePointerInItsRows) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(10, 60));
  rig.Open();

  const PlayerState& p = rig.ctx.player;
  EXPECT_TRUE(rig.vga.graphics_mode());
  EXPECT_TRUE(rig.runtime.console_on_bios());
  EXPECT_EQ(p.discChanged, 0);
  EXPECT_EQ(p.discPresent, 1);
  EXPECT_EQ(p.discInfo.lastTrack, 10);
  EXPECT_EQ(p.currentTrack, 1);
  EXPECT_EQ(p.playMode, play_mode::kNormal);
  EXPECT_EQ(p.panelY, 144);
  EXPECT_EQ(p.liveReadout, 1);
  EXPECT_EQ(p.fadeInPending, 0) << "the first drawing fades the panel in";
  // Opening must use up at least 1500 + 320 = 1820 ms of virtual time.
  EXPECT_GE(rig.clock.NowMs(), 1500 + 32 * 10);
  EXPECT_EQ(rig.vga.Pixel(5, 5), 4) << "the screen around the panel";

  EXPECT_TRUE(rig.mouse.pointer_shown());
  EXPECT_EQ(rig.mouse.x(), 30);
  EXPECT_EQ(rig.mouse.y(), 164);
  // The host asks for rows beyond both ends, and the pointer is held at 286 and 144, the second
  // being the panel's own first row.
  rig.mouse.HostMove(30, 400);
  EXPECT_EQ(rig.mouse.y(), 286);
  rig.mouse.HostMove(30, 0);
  EXPECT_EQ(rig.mouse.y(), 144);
}

TEST(GraphicsPhase, TrayOpenAtStartSendsOneEjectAndWaits) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(10, 60));
  rig.drive.PressEjectButton();
  rig.Open();
  // The button opens the tray without counting an eject, so the one counted here is a request the
  // player sent.
  EXPECT_EQ(rig.drive.ejects(), 1);
  EXPECT_EQ(rig.ctx.player.discChanged, 1);
  rig.Pass();
  EXPECT_TRUE(rig.TitleLineReads(1, "No disk", 10));
}

TEST(GraphicsPhase, DiscAlreadyPlayingShowsTheTrackThatPlays) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(10, 60));
  rig.drive.StartPlaying(7);
  rig.Open();
  EXPECT_EQ(rig.ctx.player.currentTrack, 7);
  rig.Pass();
  EXPECT_TRUE(rig.PlayIndicatorLit());
  EXPECT_TRUE(rig.CellShows(7, 12));
}

// The console text after the phase: the closing lines start on the second row.
std::string ClosingText(const Rig& rig, std::size_t from) { return rig.runtime.console_log().substr(from); }

TEST(GraphicsPhase, EscEndsWithTheClosingLinesFadedInAndExitCodeZero) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(10, 60));
  rig.keyboard.Push(27);
  // Length of the log before the phase, so that ClosingText looks only at what is printed from
  // here on.
  const std::size_t before = rig.runtime.console_log().size();
  EXPECT_EQ(shell::RunGraphicsPhase(rig.ctx), 0);

  EXPECT_FALSE(rig.vga.graphics_mode());
  EXPECT_FALSE(rig.runtime.console_on_bios());
  EXPECT_TRUE(rig.vga.cursor_visible());
  const std::string text = ClosingText(rig, before);
  const std::size_t at = text.find(kClosingLine);
  ASSERT_NE(at, std::string::npos) << text;
  // Row 1 stays empty: the first line is preceded by a line end only.
  EXPECT_NE(text.substr(0, at).find('\n'), std::string::npos);
  // Ahead of the closing line only line ends and characters used in terminal control sequences may
  // appear.
  EXPECT_EQ(text.substr(0, at).find_first_not_of("\r\n\x1b[0123456789;?KHJlhm"), std::string::npos);
  for (const char* part : {"Kestrel", "@example.org", "https://kestrel.example.org/"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // Written while black, then faded in: the text colour shows again.
  EXPECT_NE(rig.vga.ShownColour(7), (platform::Rgb8{0, 0, 0}));
  EXPECT_TRUE(rig.pump.armed == false);
}

TEST(GraphicsPhase, QuitFromTheHostEndsThroughTheSameShutdown) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(10, 60));
  // Set from a clock event while the phase is running, since the call below does not return until
  // something ends it.
  rig.At(rig.clock.NowMs() + 3000, [&rig] { rig.pump.quit = true; });
  const std::size_t before = rig.runtime.console_log().size();
  EXPECT_EQ(shell::RunGraphicsPhase(rig.ctx), 0);
  EXPECT_NE(ClosingText(rig, before).find(kClosingLine), std::string::npos);
  EXPECT_FALSE(rig.pump.armed);
  EXPECT_FALSE(rig.vga.graphics_mode());
}

TEST(GraphicsPhase, QuitWhileAButtonIsHeldEndsToo) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(10, 60));
  const std::int64_t t = rig.clock.NowMs() + 3000;
  rig.PressAt(t, 34, 144 + 46);  // Play held down ...
  rig.At(t + 200, [&rig] { rig.pump.quit = true; });
  EXPECT_EQ(shell::RunGraphicsPhase(rig.ctx), 0);
  EXPECT_TRUE(rig.drive.plays().empty()) << "a press that never ended runs no command";
}

}  // namespace
}  // namespace kestrel::testing
