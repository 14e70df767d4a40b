// The main loop's passes, its ends, the keyboard, and the tracking of a press.
#include <gtest/gtest.h>

#include "panel/button_tracking.h"
#include "platform/keyboard/keyboard.h"
#include "rig.h"

namespace kestrel::testing {
namespace {

constexpr int kPlayX = 34, kPlayY = 144 + 46;  // screen position of the Play button's face

// Opening the panel uses up virtual time, so t0 is taken after it and the tests place their events
// relative to t0. Events have to be scheduled before the call that runs the loop, because that
// call blocks until something ends it.
class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.drive.Insert(FakeDisc::Even(10, 60));
    rig.Open();
    t0 = rig.clock.NowMs();
  }
  void Release(std::int64_t at) {
    rig.At(at, [this] { rig.mouse.HostButtons(0); });
  }
  Rig rig;
  std::int64_t t0 = 0;
};

struct EndCase {
  const char* name;
  bool ends;  // before the fallback Esc at +5 s
};

constexpr EndCase kEndCases[] = {
    {"esc", true}, {"power", true}, {"right_button", true}, {"other_keys", false}, {"middle_button", false},
};

class LoopEnds : public MainLoop, public ::testing::WithParamInterface<EndCase> {};

// An Esc at +5 s ends the loop in any case, so the time at which it returned tells whether the
// event at +100 ms had ended it already.
TEST_P(LoopEnds, OnlyEscPowerAndTheRightButtonEndIt) {
  const std::string name = GetParam().name;
  const std::int64_t at = t0 + 100;
  if (name == "esc") rig.At(at, [this] { rig.keyboard.Push(27); });
  if (name == "power") rig.PressAt(at, 28, 144 + 21);
  // Button bits: 1 is left, 2 right, 4 middle.
  if (name == "right_button") rig.PressAt(at, 300, 300, 2);
  if (name == "middle_button") rig.PressAt(at, 300, 300, 4);
  if (name == "other_keys") {
    rig.At(at, [this] {
      rig.keyboard.Push('q');
      rig.keyboard.PushExtended(45);  // Alt+X
      rig.keyboard.Push(13);
    });
  }
  Release(at + 40);
  rig.At(t0 + 5000, [this] { rig.keyboard.Push(27); });
  player::RunMainLoop(rig.ctx);
  EXPECT_EQ(rig.clock.NowMs() < t0 + 5000, GetParam().ends);
  EXPECT_TRUE(rig.drive.plays().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(MainLoop, ReturnsAtOnceWithoutAMouse) {
  // The loop has to return before its first poll; no ending event is scheduled, so a loop that
  // started would have nothing to stop it.
  rig.ctx.player.mousePresent = 0;
  player::RunMainLoop(rig.ctx);
  EXPECT_EQ(rig.mouse_reads, 0);
}

TEST_F(MainLoop, AClickOnPlayPlaysAndTheMonitorFollows) {
  rig.PressAt(t0 + 100, kPlayX, kPlayY);
  Release(t0 + 150);
  // Esc comes 2.85 s after the release of the click, so the readout stands at two whole seconds.
  rig.At(t0 + 3000, [this] { rig.keyboard.Push(27); });
  player::RunMainLoop(rig.ctx);
  ASSERT_EQ(rig.drive.plays().size(), 1U);
  EXPECT_TRUE(rig.PlayIndicatorLit());
  EXPECT_EQ(rig.ctx.player.trackSecond, 2);
}

TEST_F(MainLoop, SlidingOntoAControlWithTheButtonHeldPressesIt) {
  // The press begins where there is no control, and the pointer reaches Play with the button still
  // down, so the loop must look at held buttons and not just at new presses.
  rig.PressAt(t0 + 100, 300, 144 + 20);  // the display window: no control
  rig.At(t0 + 200, [this] { rig.mouse.HostMove(kPlayX, kPlayY); });
  Release(t0 + 300);
  rig.At(t0 + 1000, [this] { rig.keyboard.Push(27); });
  player::RunMainLoop(rig.ctx);
  EXPECT_EQ(rig.drive.plays().size(), 1U);
}

TEST_F(MainLoop, LeftAndRightTogetherRunTheClickThenEnd) {
  // Bits 1 and 2 together. The play request shows that the click was handled, and the return
  // before the fallback Esc that the right button then ended the loop.
  rig.PressAt(t0 + 100, kPlayX, kPlayY, 3);
  Release(t0 + 150);
  rig.At(t0 + 5000, [this] { rig.keyboard.Push(27); });
  player::RunMainLoop(rig.ctx);
  EXPECT_EQ(rig.drive.plays().size(), 1U);
  EXPECT_LT(rig.clock.NowMs(), t0 + 5000);
}

TEST_F(MainLoop, AltRRepaintsThePanel) {
  // Blanks the panel's rows so that the lamp and the cell checked below can only come from a
  // repaint.
  for (int x = 0; x < 640; ++x)
    for (int y = 144; y <= 288; ++y) rig.vga.SetPixel(x, y, 0);
  rig.At(t0 + 100, [this] { rig.keyboard.PushExtended(platform::scan::kAltR); });
  rig.At(t0 + 500, [this] { rig.keyboard.Push(27); });
  player::RunMainLoop(rig.ctx);
  EXPECT_EQ(rig.vga.Pixel(44, 144 + 20), 12) << "the power lamp is back";
  EXPECT_TRUE(rig.CellShows(1, 12));
}

// Points on and just off the edges of hit rectangles, in panel coordinates.
struct HitCase {
  int x, y;
  bool acts;
};

// Many points come in pairs around an edge: Play acts at x 8 and 60 but not at 7 or 61. Dragging
// is judged more tightly, as kTrackCases counts x 8 and row 60 as outside.
constexpr HitCase kHitCases[] = {
    {8, 46, true},    {7, 46, false},    {60, 46, true},    {61, 46, false},    // Play, x exclusive
    {34, 32, true},   {34, 31, false},   {34, 60, true},                        // Play, y inclusive
    {216, 104, true}, {215, 118, false}, {268, 132, true},  {269, 118, false},  // Rev, inclusive
    {100, 111, true}, {100, 110, false}, {100, 130, false}, {128, 120, true},   // Repeat
    {49, 14, true},   {50, 21, false},                                          // Power
    {585, 128, true}, {584, 128, false}, {623, 136, true},                      // Up
    {132, 83, true},  {131, 88, false},  {149, 88, false},  {140, 96, false},   // track cells
};

TEST_F(MainLoop, HitRectanglesKeepTheirEdges) {
  for (const HitCase& c : kHitCases) {
    // A new rig for each point, since a click that acts would leave its mark on the next check.
    Rig r;
    r.drive.Insert(FakeDisc::Even(10, 60));
    r.Open();
    r.Pass();
    r.ctx.player.soundCardPresent = 1;
    // Level 8 with a card present leaves room for a volume step, so that a hit on Up can be seen.
    r.ctx.player.cdVolumeLeft = r.ctx.player.cdVolumeRight = 8;
    r.Click(c.x, c.y);
    const PlayerState& p = r.ctx.player;
    // The controls act in different ways, so one sign of four is enough: a play request, another
    // play mode, a pending action of 2 or a changed volume.
    const bool acted = !r.drive.plays().empty() || p.playMode != play_mode::kNormal || r.locals.pendingAction == 2 ||
                       p.cdVolumeLeft != 8;
    EXPECT_EQ(acted, c.acts) << c.x << "," << c.y;
  }
}

// Tracking a press of the Play button, scripted on the mouse reads.
struct TrackCase {
  const char* name;
  std::vector<std::pair<int, std::pair<int, int>>> moves;  // ms after the press, screen position
  std::vector<std::pair<int, std::uint16_t>> buttons;      // ms after the press, button bits
  bool inside;
};

// The rectangle spans x 8 to 60 and rows 32 to 60; its left and bottom edges count as outside, so
// x 9 with row 59 is inside. In the last case the left button goes up at 40 ms but the right one
// stays down until 80, so the move at 60 still decides the result.
const TrackCase kTrackCases[] = {
    {"release_without_moving", {}, {{20, 0}}, true},
    {"moved_off", {{20, {200, 300}}}, {{40, 0}}, false},
    {"off_and_back", {{20, {200, 300}}, {40, {kPlayX, kPlayY}}}, {{60, 0}}, true},
    {"left_edge_is_outside", {{20, {8, kPlayY}}}, {{40, 0}}, false},
    {"bottom_edge_is_outside", {{20, {kPlayX, 144 + 60}}}, {{40, 0}}, false},
    {"inside_the_edges", {{20, {9, 144 + 59}}}, {{40, 0}}, true},
    {"second_button_prolongs", {{60, {200, 300}}}, {{20, 3}, {40, 2}, {80, 0}}, false},
};

class Tracking : public MainLoop, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(Tracking, ResultIsWherePointerWasAtRelease) {
  const TrackCase& c = GetParam();
  rig.mouse.HostMove(kPlayX, kPlayY);
  rig.mouse.HostButtons(1);
  // Named copies, not structured bindings: clang 14 cannot capture those.
  for (const auto& move : c.moves) {
    const auto at = move.second;
    rig.At(t0 + move.first, [this, at] { rig.mouse.HostMove(at.first, at.second); });
  }
  for (const auto& button : c.buttons) {
    const auto bits = button.second;
    rig.At(t0 + button.first, [this, bits] { rig.mouse.HostButtons(bits); });
  }
  EXPECT_EQ(panel::TrackButtonPress(rig.ctx, 8, 32, 52, 28, 2, "Play", ">"), c.inside);
  // The call may return only once no button is down.
  EXPECT_EQ(rig.mouse.buttons(), 0);
  EXPECT_TRUE(rig.drive.plays().empty()) << "the tracking itself runs nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, Tracking, ::testing::ValuesIn(kTrackCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(MainLoop, PressedLookFollowsThePointer) {
  const std::vector<std::uint8_t> raised = rig.vga.framebuffer();
  std::vector<std::uint8_t> whilePressed, whileOff;
  rig.mouse.HostMove(kPlayX, kPlayY);
  rig.mouse.HostButtons(1);
  // TrackButtonPress blocks until the release, so the pictures are taken by events that run inside
  // it, one before the pointer leaves and one after.
  rig.At(t0 + 20, [&] { whilePressed = rig.vga.framebuffer(); });
  rig.At(t0 + 30, [this] { rig.mouse.HostMove(200, 300); });
  rig.At(t0 + 50, [&] { whileOff = rig.vga.framebuffer(); });
  rig.At(t0 + 60, [this] { rig.mouse.HostButtons(0); });
  panel::TrackButtonPress(rig.ctx, 8, 32, 52, 28, 2, "Play", ">");
  EXPECT_NE(whilePressed, raised);
  EXPECT_EQ(whileOff, raised);
  EXPECT_EQ(rig.vga.framebuffer(), raised);
}

// Redrawing a track cell raised, as the tracking does when a press ends, must
// leave its number whole: the cell looks as the strip drew it.
TEST(TrackCells, EveryNumberStaysWholeAfterItsCellIsPressedOrTheCurrentCellClicked) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(22, 60));
  rig.Open();
  rig.Pass();
  const auto cell = [&rig](int n) {
    std::vector<std::uint8_t> out;
    // Cells are 18 pixels apart: cell 4 starts at 131 + 54 = 185. The copy begins one column
    // further left so that damage to the border shows too.
    const int left = 131 + 18 * (n - 1);
    for (int y = 144 + 81; y <= 144 + 96; ++y)
      for (int x = left - 1; x <= left + 16; ++x) out.push_back(rig.vga.Pixel(x, y));
    return out;
  };
  const auto centre = [](int n) { return 131 + 18 * (n - 1) + 8; };
  for (int n = 1; n <= 22; ++n) {
    SCOPED_TRACE("pressed and released outside, cell " + std::to_string(n));
    const std::vector<std::uint8_t> before = cell(n);
    // HandleClick is called without the main loop, so the panel coordinates have to be set here;
    // panel row 88 is screen row 232.
    rig.ctx.player.mouseX = static_cast<std::int16_t>(centre(n));
    rig.ctx.player.mouseY = 88;
    rig.mouse.HostMove(centre(n), 144 + 88);
    rig.mouse.HostButtons(1);
    const std::int64_t now = rig.clock.NowMs();
    // Off the cell before the release, so the press is dropped and no play follows.
    rig.At(now + 20, [&rig] { rig.mouse.HostMove(320, 400); });
    rig.At(now + 40, [&rig] { rig.mouse.HostButtons(0); });
    player::HandleClick(rig.ctx, rig.locals);
    rig.Pass();
    EXPECT_EQ(cell(n), before);
  }
  EXPECT_TRUE(rig.drive.plays().empty());
  for (int n = 1; n <= 22; ++n) {
    SCOPED_TRACE("the current track's cell clicked, cell " + std::to_string(n));
    // The first click makes this track current and the second hits it again, so the picture is
    // taken between the two.
    rig.Click(centre(n), 88);
    rig.Pass();
    ASSERT_TRUE(rig.CellShows(n, 12));
    const std::vector<std::uint8_t> before = cell(n);
    rig.Click(centre(n), 88);
    rig.Pass();
    EXPECT_EQ(cell(n), before);
  }
}

// The readout area: rows 50..72 of the panel across the display window.
std::vector<std::uint8_t> Readout(const Rig& rig) {
  std::vector<std::uint8_t> out;
  for (int y = 144 + 50; y <= 144 + 72; ++y)
    for (int x = 130; x < 460; ++x) out.push_back(rig.vga.Pixel(x, y));
  return out;
}

TEST_F(MainLoop, HoldingAButtonDuringPlayKeepsTheTimeRunningButNotTheTrack) {
  rig.drive.Insert(FakeDisc::Even(10, 20));
  rig.Open();
  t0 = rig.clock.NowMs();
  rig.ClickControl("Play");
  // Track 1 lasts 20 s. The press starts at about 18 s and is held until 23 s, so the track
  // boundary passes while the tracking runs.
  rig.PassFor(18000);
  rig.mouse.HostMove(kPlayX, kPlayY);
  rig.mouse.HostButtons(1);
  rig.At(t0 + 18000 + 5000, [this] { rig.mouse.HostButtons(0); });
  const int asked = rig.drive.positionQuestions();
  const auto before = Readout(rig);
  panel::TrackButtonPress(rig.ctx, 64, 64, 52, 28, 2, "Pause", "||");
  // Over 100 queries in about 5 s means the position is polled throughout the hold.
  EXPECT_GT(rig.drive.positionQuestions() - asked, 100);
  EXPECT_NE(Readout(rig), before);
  EXPECT_EQ(rig.ctx.player.positionTrack, 2);
  EXPECT_EQ(rig.ctx.player.currentTrack, 1) << "the track number waits for the release";
  rig.Pass();
  EXPECT_EQ(rig.ctx.player.currentTrack, 2);
}

TEST_F(MainLoop, HoldingAButtonWhileStoppedOrInADialogLeavesTheReadout) {
  rig.Pass();
  const auto before = Readout(rig);
  rig.mouse.HostMove(kPlayX, kPlayY);
  rig.mouse.HostButtons(1);
  rig.At(t0 + 500, [this] { rig.mouse.HostButtons(0); });
  panel::TrackButtonPress(rig.ctx, 64, 64, 52, 28, 2, "Pause", "||");
  EXPECT_EQ(Readout(rig), before);

  rig.ctx.player.liveReadout = 0;
  const int asked = rig.drive.positionQuestions();
  rig.mouse.HostButtons(1);
  rig.At(rig.clock.NowMs() + 500, [this] { rig.mouse.HostButtons(0); });
  panel::TrackButtonPress(rig.ctx, 64, 64, 52, 28, 2, "Pause", "||");
  EXPECT_EQ(rig.drive.positionQuestions(), asked) << "no position query behind a dialog";
}

}  // namespace
}  // namespace kestrel::testing
