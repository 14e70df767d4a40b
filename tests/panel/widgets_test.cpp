/*
 * Draws buttons and frames on fresh rigs and checks the pixels in three ways: by probes at known
 * places, by comparing whole screens, and by the difference between two rigs whose calls differ in
 * one text. DrawButton takes position, size, bevel depth, a raised flag, a label and a caption;
 * the pressed look moves the texts by one pixel and changes their colour. The tests also fix what
 * a button leaves behind: the drawing colour as it was, the label font selected, and the pointer
 * shown again if there is a mouse.
 */
#include "panel/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/palette.h"
#include "panel_fixture.h"

namespace kestrel::panel {
namespace {

using testing::PanelRig;
using testing::Point;

// The Play button of the panel, with its caption and symbol.
void DrawPlay(PanelRig& rig, std::uint8_t raised) { DrawButton(rig.ctx, 8, 32, 52, 28, 2, raised, "Play", ">"); }

TEST(DrawButton, ChangingStateLeavesOnlyTheTextsOfTheNewState) {
  PanelRig freshPressed;
  DrawPlay(freshPressed, 0);
  PanelRig freshRaised;
  DrawPlay(freshRaised, 1);
  // If both looks were alike, the comparisons below would hold without showing anything.
  ASSERT_NE(freshPressed.vga.framebuffer(), freshRaised.vga.framebuffer());

  PanelRig rig;
  DrawPlay(rig, 1);
  // Drawn over the raised button: one leftover pixel of the raised texts makes the whole-screen
  // comparison fail. The way back to raised is tried next.
  DrawPlay(rig, 0);
  EXPECT_EQ(rig.vga.framebuffer(), freshPressed.vga.framebuffer());
  DrawPlay(rig, 1);
  EXPECT_EQ(rig.vga.framebuffer(), freshRaised.vga.framebuffer());
}

TEST(DrawButton, PressedTextsMoveOneDownAndRightInGrey) {
  PanelRig rig;
  DrawPlay(rig, 1);
  // The bar of the Play symbol.
  EXPECT_EQ(rig.At(48, 45), colour::kLightText);
  EXPECT_EQ(rig.At(48, 55), colour::kLightText);
  EXPECT_TRUE(rig.PointsOf(colour::kPressedText, 0, 0, 639, 479).empty());
  DrawPlay(rig, 0);
  // The top of the bar moves from (48, 45) to (49, 46). The old place must return to the
  // background colour, because the shifted copy does not cover it.
  EXPECT_EQ(rig.At(48, 45), colour::kBackground);
  EXPECT_EQ(rig.At(49, 46), colour::kPressedText);
  EXPECT_EQ(rig.At(49, 56), colour::kPressedText);
  // The rectangle is the face inside the bevel: 8 + 2 = 10 to 8 + 52 - 1 - 2 = 57 across, and 34
  // to 57 down. The highlight at (59, 59) has the same colour but lies outside it.
  EXPECT_TRUE(rig.PointsOf(colour::kLightText, 10, 34, 57, 57).empty());
  // The bevel is lit from below, the highlight in the bottom right corner.
  EXPECT_EQ(rig.At(20, 32), colour::kDarkEdge);
  EXPECT_EQ(rig.At(20, 59), colour::kLightEdge);
  EXPECT_EQ(rig.At(59, 59), colour::kLightText);
}

struct SymbolCase {
  const char* label;
  std::vector<Point> strokes;  // base-position pixels, lit when the label matches exactly
};

class DrawButtonSymbol : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(DrawButtonSymbol, SitsAtItsFixedPlaceWhereverTheButtonIs) {
  const SymbolCase& c = GetParam();
  PanelRig rig;
  // This button covers x 200 to 251 and y 20 to 47, clear of the listed strokes, so what lights up
  // there is the symbol and not the button.
  DrawButton(rig.ctx, 200, 20, 52, 28, 2, 1, c.label, "");
  for (const Point& p : c.strokes)
    EXPECT_EQ(rig.At(p.first, p.second), colour::kLightText) << p.first << "," << p.second;

  // A label that differs in case or by a blank draws nothing outside its button.
  std::string lower_first = c.label;
  // Adding 32 turns an ASCII capital into its small letter: 'P' is 80 and 'p' is 112.
  lower_first[0] = static_cast<char>(lower_first[0] + 32);
  for (const std::string& other : {std::string(c.label) + " ", lower_first}) {
    PanelRig plain;
    DrawButton(plain.ctx, 200, 20, 52, 28, 2, 1, other, "");
    for (const Point& p : c.strokes) EXPECT_EQ(plain.At(p.first, p.second), 0) << other;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FourLabels, DrawButtonSymbol,
    ::testing::Values(SymbolCase{"Play", {{48, 45}, {48, 50}, {48, 55}}},
                      SymbolCase{"Stop", {{100, 46}, {110, 46}, {110, 56}, {100, 56}, {105, 46}, {100, 51}}},
                      SymbolCase{"Scan", {{40, 77}, {40, 87}}},
                      SymbolCase{"Eject", {{592, 66}, {598, 60}, {604, 66}, {592, 67}, {604, 67}, {598, 70}}}),
    [](const ::testing::TestParamInfo<SymbolCase>& p) { return std::string(p.param.label); });

// All 14 buttons of the panel, as the front panel draws them.
struct PanelButton {
  const char* label;
  const char* caption;
  std::int16_t x, y, w, h;
};
// The blanks in "Settings " and " Repeat" are part of the text drawn, and the leading one shifts
// the word to the right. Seven entries have an empty caption, and the caption test passes over
// them.
constexpr PanelButton kPanelButtons[] = {
    {"Power", "", 8, 14, 42, 14},        {"Play", ">", 8, 32, 52, 28},        {"Stop", "", 64, 32, 52, 28},
    {"Scan", ">>", 8, 64, 52, 28},       {"Pause", "||", 64, 64, 52, 28},     {"Settings ", "", 8, 110, 60, 20},
    {" Repeat", "", 72, 110, 56, 20},    {"Eject", "", 560, 48, 52, 28},      {"Rev", "<<", 216, 104, 52, 28},
    {"Skip-Rv", "|<", 272, 104, 52, 28}, {"Skip-FF", ">|", 328, 104, 52, 28}, {"FF", ">>", 384, 104, 52, 28},
    {"Down", "", 536, 120, 40, 16},      {"Up", "", 582, 120, 40, 16},
};

// The caption, placed from the font's measured height, keeps clear of the
// bevel in both looks, and nothing drawn after it covers any of its pixels.
TEST(DrawButton, EveryCaptionStandsWholeInsideItsBevel) {
  constexpr std::int16_t kBevel = 2;
  for (const PanelButton& b : kPanelButtons) {
    if (*b.caption == '\0') continue;
    PanelRig alone;
    alone.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 6);
    alone.gfx.SetColor(colour::kLightText);
    // On an empty screen the lit pixels are those of the glyphs alone. Only their number is used,
    // so the place does not matter.
    alone.gfx.OutTextXY(100, 100, b.caption);
    const std::size_t glyphPixels = alone.PointsOf(colour::kLightText, 0, 0, 639, 479).size();
    ASSERT_GT(glyphPixels, 0U);
    for (const std::uint8_t raised : {std::uint8_t{1}, std::uint8_t{0}}) {
      SCOPED_TRACE(std::string(b.label) + (raised != 0 ? " raised" : " pressed"));
      // Both rigs get the same button except for the caption, so the pixels that differ are the
      // caption's. A pixel covered by later drawing would not differ, and the count would fall
      // short of glyphPixels.
      PanelRig with, without;
      DrawButton(with.ctx, b.x, b.y, b.w, b.h, kBevel, raised, b.label, b.caption);
      DrawButton(without.ctx, b.x, b.y, b.w, b.h, kBevel, raised, b.label, "");
      std::vector<Point> caption;
      for (int y = 0; y < platform::Vga::kHeight; ++y)
        for (int x = 0; x < platform::Vga::kWidth; ++x)
          if (with.At(x, y) != without.At(x, y)) caption.push_back({x, y});
      EXPECT_EQ(caption.size(), glyphPixels) << "the caption is whole";
      for (const auto& [x, y] : caption) {
        EXPECT_EQ(with.At(x, y), raised != 0 ? colour::kLightText : colour::kPressedText);
        // For Rev at (216, 104), 52 x 28, this allows x 218 to 265 and y 106 to 129.
        EXPECT_TRUE(x >= b.x + kBevel && x <= b.x + b.w - 1 - kBevel && y >= b.y + kBevel &&
                    y <= b.y + b.h - 1 - kBevel)
            << x << "," << y << " lies on or outside the bevel";
      }
    }
  }
}

// A label and its erasing copy one pixel away both stay inside the face, in
// both looks: the bevel keeps every pixel, and the label shows whole.
TEST(DrawButton, EveryLabelLiesInsideItsFaceRaisedAndPressed) {
  constexpr std::int16_t kBevel = 2;
  for (const PanelButton& b : kPanelButtons) {
    for (const std::uint8_t raised : {std::uint8_t{1}, std::uint8_t{0}}) {
      SCOPED_TRACE(std::string(b.label) + (raised != 0 ? " raised" : " pressed"));
      // Over a face of another colour, so the erasing copy shows too.
      PanelRig with, without;
      for (PanelRig* rig : {&with, &without}) {
        rig->gfx.SetFillStyle(platform::kSolidFill, colour::kUnlit);
        rig->gfx.Bar(b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
      }
      DrawButton(with.ctx, b.x, b.y, b.w, b.h, kBevel, raised, b.label, b.caption);
      // An empty label also drops the symbol tied to it. For Play, Stop, Scan and Eject the
      // symbol's pixels therefore count as changed and must lie inside the face too.
      DrawButton(without.ctx, b.x, b.y, b.w, b.h, kBevel, raised, "", b.caption);
      int changed = 0;
      for (int y = 0; y < platform::Vga::kHeight; ++y) {
        for (int x = 0; x < platform::Vga::kWidth; ++x) {
          if (with.At(x, y) == without.At(x, y)) continue;
          ++changed;
          EXPECT_TRUE(x >= b.x + kBevel && x <= b.x + b.w - 1 - kBevel && y >= b.y + kBevel &&
                      y <= b.y + b.h - 1 - kBevel)
              << x << "," << y << " lies on or outside the bevel";
        }
      }
      // With no changed pixel the loops above would pass without having tested anything.
      EXPECT_GT(changed, 0);
      // The label alone, where the button puts its visible copy.
      PanelRig alone;
      alone.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
      alone.gfx.SetColor(colour::kLightText);
      const int shift = raised != 0 ? 0 : 1;
      // The Play label starts at (13, 34) raised and at (14, 35) pressed: three pixels in from the
      // bevel on the left, none at the top.
      alone.gfx.OutTextXY(b.x + kBevel + 3 + shift, b.y + kBevel + shift, b.label);
      const auto glyph = alone.PointsOf(colour::kLightText, 0, 0, 639, 479);
      ASSERT_FALSE(glyph.empty());
      const int shown = raised != 0 ? colour::kLightText : colour::kPressedText;
      for (const auto& [x, y] : glyph) EXPECT_EQ(with.At(x, y), shown) << x << "," << y << " of the label is lost";
    }
  }
}

TEST(DrawButton, BevelZeroDrawsOutlineAndHighlightOnly) {
  PanelRig rig;
  // The button covers x 100 to 129 and y 100 to 119. Its outline lies one pixel outside, at row 99
  // and column 130 where it is probed.
  DrawButton(rig.ctx, 100, 100, 30, 20, 0, 1, "", "");
  EXPECT_EQ(rig.At(110, 99), colour::kOutline);
  EXPECT_EQ(rig.At(130, 110), colour::kOutline);
  EXPECT_EQ(rig.At(99, 99), colour::kBackground);  // rounded corner
  EXPECT_EQ(rig.At(130, 120), colour::kBackground);
  EXPECT_EQ(rig.At(100, 102), colour::kLightText);
  EXPECT_EQ(rig.At(101, 100), colour::kLightText);
  // Nothing on the face: no bevel lines at all.
  const std::set<int> face = rig.ColoursIn(100, 100, 129, 119);
  EXPECT_EQ(face, (std::set<int>{colour::kBackground, colour::kLightText}));
  // The highlight has four pixels, two of them probed above; a bevel line in that colour would
  // raise the count.
  EXPECT_EQ(rig.PointsOf(colour::kLightText, 100, 100, 129, 119).size(), 4u);
}

TEST(DrawButton, LeavesTheLabelSizeSelectedAndTheColourAsItWas) {
  PanelRig rig;
  rig.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  const int labelWidth = rig.gfx.TextWidth("Volume");
  rig.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 6);
  // Sizes 4 and 6 must measure differently, or the width taken after the drawing could not tell
  // which one is selected.
  ASSERT_NE(rig.gfx.TextWidth("Volume"), labelWidth);
  rig.gfx.SetColor(13);

  DrawButton(rig.ctx, 8, 32, 52, 28, 2, 0, "Play", ">");
  EXPECT_EQ(rig.gfx.TextWidth("Volume"), labelWidth);
  EXPECT_EQ(rig.gfx.GetColor(), 13);
}

TEST(DrawButton, HidesThePointerAroundItsDrawingOnlyWithAMouse) {
  PanelRig rig;
  DrawButton(rig.ctx, 8, 32, 52, 28, 2, 1, "Play", ">");
  EXPECT_TRUE(rig.mouseCalls.empty());
  rig.ctx.player.mousePresent = 1;
  DrawButton(rig.ctx, 8, 32, 52, 28, 2, 1, "Play", ">");
  EXPECT_EQ(rig.mouseCalls, (std::vector<std::uint16_t>{testing::kHide, testing::kShow}));
}

TEST(DrawSunkenFrame, DepthTwoLeavesTheOuterBottomRowAndRightColumnUntouched) {
  PanelRig rig;
  constexpr int x = 50, y = 40, w = 60, h = 30;
  // The fill reaches past the frame on each side, so a pixel the frame leaves alone can be told by
  // colour 3.
  rig.Fill(x - 2, y - 2, x + w + 2, y + h + 2, 3);
  rig.gfx.SetColor(9);
  DrawSunkenFrame(rig.ctx, x, y, w, h, 2);
  EXPECT_EQ(rig.gfx.GetColor(), 9);
  // With x 50, y 40, w 60 and h 30 the drawn frame ends at column 108 and row 69, while column 109
  // and row 70 keep colour 3. The right side thus falls one pixel shorter than the width suggests.
  for (int i = x; i <= x + w; ++i) EXPECT_EQ(rig.At(i, y + h), 3) << "row y+h at " << i;
  for (int j = y; j <= y + h; ++j) EXPECT_EQ(rig.At(x + w - 1, j), 3) << "column x+w-1 at " << j;
  // The edges it does draw: dark on top and left, one light edge set in by one.
  EXPECT_EQ(rig.At(x, y), colour::kDarkEdge);
  EXPECT_EQ(rig.At(x + w - 2, y), colour::kDarkEdge);
  EXPECT_EQ(rig.At(x, y + h - 1), colour::kDarkEdge);
  EXPECT_EQ(rig.At(x + 1, y + h - 1), colour::kLightEdge);
  EXPECT_EQ(rig.At(x + w - 2, y + 1), colour::kLightEdge);
  EXPECT_EQ(rig.At(x + w - 2, y + h - 1), colour::kLightEdge);
  EXPECT_EQ(rig.At(x + 1, y + 1), 3);
}

TEST(DrawTitledFrame, LeavesAGapInTheTopEdgeForItsTitle) {
  PanelRig rig;
  constexpr int x = 40, y = 40, w = 200, h = 80;
  DrawTitledFrame(rig.ctx, x, y, w, h, "Settings");
  // Measured after the call, in the font that the call left selected, because the gap is as wide
  // as the title in that font plus a margin.
  const int t = rig.gfx.TextWidth("Settings");
  EXPECT_EQ(rig.At(x + 4, y), colour::kOutline);
  EXPECT_EQ(rig.At(x + t + 11, y), colour::kOutline);
  // The gap runs from x + 5 to x + t + 10: for x 40 that is column 45 to column 50 + t.
  EXPECT_EQ(rig.At(x + 5, y), colour::kBackground);
  EXPECT_EQ(rig.At(x + t + 10, y), colour::kBackground);
  EXPECT_EQ(rig.At(x + w, y + h), colour::kOutline);
  // The light line lies one row lower and ends one pixel further right than the outline before the
  // gap, at x + 5 instead of x + 4.
  EXPECT_EQ(rig.At(x + 5, y + 1), colour::kLightEdge);
  EXPECT_EQ(rig.At(x + t + 11, y + 1), colour::kLightEdge);
  EXPECT_EQ(rig.At(x + 6, y + 1), colour::kBackground);
  EXPECT_EQ(rig.At(x + w + 1, y + h + 1), colour::kLightEdge);
  EXPECT_FALSE(rig.PointsOf(colour::kLightText, x + 9, y - 6, x + 9 + t, y + 4).empty());
}

}  // namespace
}  // namespace kestrel::panel
