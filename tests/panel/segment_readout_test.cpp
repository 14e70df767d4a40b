/*
 * Draws numbers, digits and colons at known screen places and reads them back as lit segments or
 * as sets of pixels. Each test builds its own rigs, so a cell starts at colour 0 unless the test
 * fills it first. Cells stand 15 pixels apart: a number at x 100 has its units at 115, and 100
 * needs a third cell at 130.
 */
#include "panel/segment_readout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "panel/palette.h"
#include "panel_fixture.h"
#include "segment_probe.h"

namespace kestrel::panel {
namespace {

using testing::LitSegments;
using testing::PanelRig;

TEST(DrawSegmentNumber, EveryCharacterLightsItsSegments) {
  // Indexed by digit. The names run from a to g because LitSegments appends them in the order of
  // kProbes, so 4 gives "bcfg".
  const std::array<std::string, 10> expected{"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                             "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
  for (int digit = 0; digit <= 9; ++digit) {
    PanelRig rig;
    DrawSegmentNumber(rig.ctx, 100, 50, static_cast<std::int16_t>(digit), colour::kLit, 0);
    // An empty string needs the 21 probed pixels to read kUnlit; a cell that was never drawn reads
    // 0 and gives "?".
    EXPECT_EQ(LitSegments(rig, 100, 50), "") << "blank, no leading zero, before " << digit;
    EXPECT_EQ(LitSegments(rig, 115, 50), expected[static_cast<std::size_t>(digit)]) << digit;
  }
  PanelRig rig;
  DrawSegmentNumber(rig.ctx, 100, 50, 7, 12, 1);
  EXPECT_EQ(LitSegments(rig, 100, 50, 12), "abcdef") << "blank with a leading zero shows 0";
  EXPECT_EQ(LitSegments(rig, 115, 50, 12), "abc");
}

TEST(DrawSegmentNumber, DrawsOverItselfWithoutErasing) {
  PanelRig rig;
  // 88 lights the fourteen segments, so 11 must repaint five in each cell as unlit for "bc" to
  // come back.
  DrawSegmentNumber(rig.ctx, 100, 50, 88, colour::kLit, 1);
  DrawSegmentNumber(rig.ctx, 100, 50, 11, colour::kLit, 1);
  EXPECT_EQ(LitSegments(rig, 100, 50), "bc");
  EXPECT_EQ(LitSegments(rig, 115, 50), "bc");
  // Every segment pixel of both cells is lit or unlit, nothing else.
  EXPECT_EQ(rig.ColoursIn(100, 50, 126, 72), (std::set<int>{0, colour::kUnlit, colour::kLit}));
}

TEST(DrawSegmentNumber, HundredDrawsAThirdCellOverWhatIsThere) {
  PanelRig rig;
  rig.Fill(130, 50, 141, 72, 3);
  DrawSegmentNumber(rig.ctx, 100, 50, 100, colour::kLit, 0);
  EXPECT_EQ(LitSegments(rig, 100, 50), "bc");
  EXPECT_EQ(LitSegments(rig, 115, 50), "abcdef");
  EXPECT_EQ(LitSegments(rig, 130, 50), "abcdef");
  EXPECT_EQ(rig.At(131, 50), 3);  // between segments, not a segment pixel
}

TEST(DrawSegmentNumber, LeavesTheCellOfAMinusSignUntouched) {
  PanelRig rig;
  rig.Fill(100, 50, 111, 72, 3);
  DrawSegmentNumber(rig.ctx, 100, 50, -5, colour::kLit, 1);
  EXPECT_EQ(rig.ColoursIn(100, 50, 111, 72), std::set<int>{3});
  EXPECT_EQ(LitSegments(rig, 115, 50), "acdfg");
}

TEST(DrawSegmentDigit, RestoresTheDrawingColour) {
  PanelRig rig;
  rig.gfx.SetColor(13);
  DrawSegmentDigit(rig.ctx, 10, 10, 1, 0, 1, 0, 1, 0, 1, colour::kLit);
  EXPECT_EQ(rig.gfx.GetColor(), 13);
  EXPECT_EQ(LitSegments(rig, 10, 10), "aceg");
}

TEST(DrawReadoutColon, LitDotsTakeTheCurrentColourUnlitOnesTheDimColour) {
  PanelRig rig;
  // The dots are two pixels wide and stand 7 and 16 rows below the given y of 50.
  const std::set<testing::Point> dots{{200, 57}, {201, 57}, {200, 66}, {201, 66}};
  rig.gfx.SetColor(colour::kLit);
  DrawReadoutColon(rig.ctx, 200, 50, 1);
  EXPECT_EQ(rig.PointsOf(colour::kLit, 190, 40, 220, 80), dots);
  EXPECT_EQ(rig.gfx.GetColor(), colour::kLit);

  rig.gfx.SetColor(13);
  // Colour 13 stays current through the unlit drawing; the next call relies on that to light the
  // dots in 13.
  DrawReadoutColon(rig.ctx, 200, 50, 0);
  EXPECT_EQ(rig.PointsOf(colour::kUnlit, 190, 40, 220, 80), dots);
  EXPECT_EQ(rig.gfx.GetColor(), 13);

  DrawReadoutColon(rig.ctx, 200, 50, 1);
  EXPECT_EQ(rig.PointsOf(13, 190, 40, 220, 80), dots);
}

}  // namespace
}  // namespace kestrel::panel
