/*
 * Draws the front panel into an emulated VGA screen and checks it pixel by pixel: frame, lamp,
 * digits, labels, indicators and volume bars. Most tests set player state in the context, call
 * DrawFrontPanel once or twice and read the framebuffer back; the volume bar and play indicator
 * are also drawn alone in a viewport opened by hand. Some coordinates count from the panel's
 * corner and others from the screen's, so the usual origin, row 144, appears as an added term in
 * many checks.
 */
#include "panel/front_panel.h"

#include <gtest/gtest.h>

#include <vector>

#include "panel/palette.h"
#include "panel_fixture.h"
#include "segment_probe.h"

namespace kestrel::panel {
namespace {

using testing::LitSegments;
using testing::PanelRig;

// Sets the panel's origin before anything is drawn; the default is the left edge at row 144.
struct PanelAt : PanelRig {
  explicit PanelAt(std::int16_t x = 0, std::int16_t y = 144) {
    ctx.player.panelX = x;
    ctx.player.panelY = y;
  }
};

TEST(DrawFrontPanel, PaintsTheScreenAroundThePanelOnlyTheFirstTime) {
  PanelAt rig;
  DrawFrontPanel(rig.ctx);
  const platform::ViewPort v = rig.gfx.GetViewSettings();
  // The panel is 145 rows high, 144 to 288 inclusive, and the viewport stays set after the call.
  EXPECT_EQ((std::vector<int>{v.x1, v.y1, v.x2, v.y2}), (std::vector<int>{0, 144, 639, 288}));
  EXPECT_TRUE(v.clip);
  EXPECT_EQ(rig.ColoursIn(0, 0, 639, 143), std::set<int>{colour::kScreen});
  EXPECT_EQ(rig.ColoursIn(0, 289, 639, 479), std::set<int>{colour::kScreen});
  EXPECT_FALSE(rig.ColoursIn(0, 144, 639, 288).contains(colour::kScreen));

  const std::vector<std::uint8_t> first = rig.vga.framebuffer();
  // Colour 9 marks the area outside the panel. If the second call painted the surroundings again,
  // the marks would be gone.
  rig.Fill(0, 0, 639, 143, 9);
  rig.Fill(0, 289, 639, 479, 9);
  DrawFrontPanel(rig.ctx);
  EXPECT_EQ(rig.ColoursIn(0, 0, 639, 143), std::set<int>{9});
  EXPECT_EQ(rig.ColoursIn(0, 289, 639, 479), std::set<int>{9});
  // The second drawing must leave the panel as the first did, so drawing over itself adds or loses
  // no pixel.
  for (int y = 144; y <= 288; ++y)
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(rig.At(x, y), first[static_cast<std::size_t>(y * 640 + x)]) << x << "," << y;
}

TEST(DrawFrontPanel, FrameLampAndWindow) {
  PanelAt rig;
  DrawFrontPanel(rig.ctx);
  // The raised frame's bottom edge lies on the viewport's last row.
  EXPECT_EQ(rig.View(300, 144), colour::kDarkEdge);
  EXPECT_EQ(rig.View(300, 143), colour::kDarkEdge);
  EXPECT_EQ(rig.View(300, 0), colour::kLightEdge);
  EXPECT_EQ(rig.View(0, 0), colour::kLightText);
  EXPECT_EQ(rig.View(639, 50), colour::kDarkEdge);
  // The power lamp inside the Power button's face.
  EXPECT_EQ(rig.ColoursIn(42, 144 + 19, 46, 144 + 22), std::set<int>{colour::kCurrent});
  // The display window, sunken.
  EXPECT_EQ(rig.View(300, 8), colour::kDarkEdge);
  EXPECT_EQ(rig.View(300, 77), colour::kLightEdge);
  // Twenty-two cells whose outlines touch.
  for (int i = 0; i < 22; ++i) EXPECT_EQ(rig.View(131 + 18 * i + 8, 81), colour::kOutline) << i;
}

TEST(DrawFrontPanel, ReadoutStartsAtZeroWithUnlitColons) {
  PanelAt rig;
  DrawFrontPanel(rig.ctx);
  // The digits are placed after their labels, so the widths must be measured in the same font and
  // size as the labels are drawn in.
  rig.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  const int wt = rig.gfx.TextWidth("Track");
  const int wi = rig.gfx.TextWidth("Time");
  const int wtt = rig.gfx.TextWidth("Track time");
  constexpr int y = 144 + 50;
  // Reads a pair of digits, the second 15 pixels to the right of the first, as the names of their
  // lit segments. "abcdef" is a zero and an empty part is a blank digit, so "|abcdef" reads as a
  // zero without a leading one.
  auto cells = [&](int x) { return LitSegments(rig, x, y) + "|" + LitSegments(rig, x + 15, y); };
  EXPECT_EQ(cells(132 + wt + 6), "abcdef|abcdef");
  EXPECT_EQ(cells(206 + wi + 6), "|abcdef");
  EXPECT_EQ(cells(206 + wi + 44), "abcdef|abcdef");
  EXPECT_EQ(cells(308 + wtt + 4), "|abcdef");
  EXPECT_EQ(cells(308 + wtt + 42), "abcdef|abcdef");
  // Each colon stands 32 pixels right of its minutes' first digit, for example 206 + wi + 38
  // against 206 + wi + 6. Its dots must be drawn in the unlit colour, not left out.
  for (const int x : {206 + wi + 38, 308 + wtt + 36})
    for (const int dy : {7, 16}) {
      EXPECT_EQ(rig.At(x, y + dy), colour::kUnlit);
      EXPECT_EQ(rig.At(x + 1, y + dy), colour::kUnlit);
    }
}

TEST(DrawFrontPanel, LabelsAndIndicators) {
  PanelAt rig;
  DrawFrontPanel(rig.ctx);
  rig.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  const int h = rig.gfx.TextHeight("Track");
  // True if at least one pixel of the colour lies in the box the text would fill, so it tests the
  // label's place and colour but not its letters.
  const auto lit = [&](int colour, int x, int y, std::string_view text) {
    return !rig.PointsOf(colour, x, 144 + y, x + rig.gfx.TextWidth(text), 144 + y + h).empty();
  };
  EXPECT_TRUE(lit(colour::kLightText, 132, 60, "Track"));
  EXPECT_TRUE(lit(colour::kLightText, 308, 60, "Track time"));
  EXPECT_TRUE(lit(colour::kLightText, 588, 82, "Volume"));
  EXPECT_TRUE(lit(colour::kUnlit, 470, 48, "Scan"));
  EXPECT_TRUE(lit(colour::kUnlit, 470, 60, "Repeat"));
  EXPECT_EQ(rig.View(470, 12), colour::kUnlit);  // play indicator off
  EXPECT_EQ(rig.View(540, 113), colour::kLit);   // volume bar 0 at level 0
  EXPECT_EQ(rig.View(545, 113), colour::kUnlit);
  // The logo's top right and a symbol.
  EXPECT_EQ(rig.View(560 + 15, 4 + 5), colour::kLightText);
  EXPECT_EQ(rig.View(598, 60), colour::kLightText);
}

TEST(DrawFrontPanel, FadesInOnlyWhenAskedAndClearsTheRequest) {
  PanelAt rig;
  DrawFrontPanel(rig.ctx);
  EXPECT_EQ(rig.vga.dac_block_writes(), 0);
  rig.ctx.player.fadeInPending = 1;
  DrawFrontPanel(rig.ctx);
  // One block write for each of the 32 steps of a fade-in.
  EXPECT_EQ(rig.vga.dac_block_writes(), 32);
  EXPECT_EQ(rig.ctx.player.fadeInPending, 0);
}

TEST(DrawFrontPanel, HidesThePointerOnlyInMatchedPairs) {
  PanelAt rig;
  rig.ctx.player.mousePresent = 1;
  rig.ctx.player.discInfo = {0x0A, 1, 9, 0};
  rig.ctx.player.currentTrack = 1;
  DrawFrontPanel(rig.ctx);
  ASSERT_FALSE(rig.mouseCalls.empty());
  // An even count, then hide and show in turn from the first call, proves that no hide is nested
  // and that the pointer is visible again at the end.
  ASSERT_EQ(rig.mouseCalls.size() % 2, 0u);
  for (std::size_t i = 0; i < rig.mouseCalls.size(); i += 2) {
    EXPECT_EQ(rig.mouseCalls[i], testing::kHide);
    EXPECT_EQ(rig.mouseCalls[i + 1], testing::kShow);
  }
}

TEST(DrawFrontPanel, MovesEveryElementWithTheOrigin) {
  PanelAt usual;
  usual.ctx.player.discInfo = {0x0A, 1, 9, 0};
  usual.ctx.player.currentTrack = 2;
  usual.ctx.player.cdVolumeLeft = 7;
  DrawFrontPanel(usual.ctx);
  // Moves the origin 12 pixels right and 56 down. Track and volume are set alike in both rigs, so
  // that lit digits and bars are compared as well.
  PanelAt moved(12, 200);
  moved.ctx.player.discInfo = usual.ctx.player.discInfo;
  moved.ctx.player.currentTrack = 2;
  moved.ctx.player.cdVolumeLeft = 7;
  DrawFrontPanel(moved.ctx);
  // The right edge is cut off by the viewport; everything else is shifted.
  for (int y = 0; y <= 144; ++y)
    for (int x = 0; x < 640 - 12; ++x) ASSERT_EQ(moved.At(x + 12, y + 200), usual.At(x, y + 144)) << x << "," << y;
  // The strip the panel moved away from must hold the plain screen colour, with nothing drawn at a
  // fixed x.
  EXPECT_EQ(moved.ColoursIn(0, 0, 11, 479), std::set<int>{colour::kScreen});
}

class DrawVolumeBarLevels : public ::testing::TestWithParam<std::int16_t> {};

// Bar i is two pixels wide, starts at x = 540 + 5i and is i + 1 pixels high, standing on row 113.
// Bar 7 thus covers columns 575 and 576 and rows 106 to 113.
TEST_P(DrawVolumeBarLevels, LightsBarsUpToTheLevel) {
  const std::int16_t level = GetParam();
  PanelAt rig;
  rig.OpenPanelViewport();
  rig.gfx.SetColor(13);
  DrawVolumeBar(rig.ctx, 536, 95, 88, 21, level);
  EXPECT_EQ(rig.gfx.GetColor(), 13);
  for (int i = 0; i <= 16; ++i) {
    // Bars 0 to 15 are always drawn, lit or unlit, but bar 16 appears only when lit. At level 7,
    // bars 0 to 7 are lit, 8 to 15 unlit, and the place of bar 16 stays empty.
    const int expected = i <= level ? colour::kLit : (i <= 15 ? colour::kUnlit : 0);
    for (const int x : {540 + 5 * i, 541 + 5 * i}) {
      EXPECT_EQ(rig.ColoursIn(x, 144 + 113 - i, x, 144 + 113), std::set<int>{expected}) << "bar " << i;
      EXPECT_EQ(rig.View(x, 113 - i - 1), 0) << "above bar " << i;
    }
    EXPECT_EQ(rig.View(542 + 5 * i, 113), 0) << "gap after bar " << i;
  }
}

// Covers the lowest level, a middle one, and both sides of the step at which the seventeenth bar
// appears.
INSTANTIATE_TEST_SUITE_P(Levels, DrawVolumeBarLevels, ::testing::Values(0, 7, 15, 16));

TEST(DrawPlayIndicator, TwoNestedTrianglesLitOrUnlit) {
  PanelAt rig;
  rig.OpenPanelViewport();
  // A colour that must survive the call, which shows that the drawing restores the current colour.
  rig.gfx.SetColor(13);
  // The first three points are the corners of the outer triangle, the last three those of the
  // inner one.
  const std::vector<testing::Point> corners{{470, 12}, {470, 32}, {485, 22}, {471, 13}, {471, 30}, {484, 22}};
  DrawPlayIndicator(rig.ctx, 1);
  EXPECT_EQ(rig.gfx.GetColor(), 13);
  for (const auto& [x, y] : corners) EXPECT_EQ(rig.View(x, y), colour::kLit) << x << "," << y;
  EXPECT_EQ(rig.View(475, 22), 0) << "not filled";
  DrawPlayIndicator(rig.ctx, 0);
  for (const auto& [x, y] : corners) EXPECT_EQ(rig.View(x, y), colour::kUnlit) << x << "," << y;
  // Switching off must redraw every pixel that was lit, since nothing clears the area in between.
  EXPECT_TRUE(rig.PointsOf(colour::kLit, 0, 0, 639, 479).empty());
}

}  // namespace
}  // namespace kestrel::panel
