#include "panel/disc_logo.h"

#include <gtest/gtest.h>

#include "panel/palette.h"
#include "panel_fixture.h"

namespace kestrel::panel {
namespace {

using testing::PanelRig;
using testing::Point;

TEST(DrawDiscLogo, DarkensOnlyTheRoundedCorners) {
  PanelRig rig;
  constexpr int x = 300, y = 200;
  rig.gfx.SetColor(13);
  DrawDiscLogo(rig.ctx, x, y);
  EXPECT_EQ(rig.gfx.GetColor(), 13);

  std::set<Point> expected;
  for (const auto& [dx, dy] :
       std::initializer_list<Point>{{0, 35},  {0, 14},  {5, 31},  {5, 18},  {10, 18}, {10, 31}, {38, 30}, {38, 27},
                                    {27, 27}, {27, 14}, {31, 19}, {31, 22}, {42, 22}, {42, 35}, {45, 35}, {45, 14},
                                    {60, 14}, {55, 17}, {50, 17}, {50, 32}, {55, 32}, {60, 35}})
    expected.insert({x + dx, y + dy});
  EXPECT_EQ(rig.PointsOf(colour::kDarkEdge, 0, 0, 639, 479), expected);

  // Corners not in the list stay light: the d's stem, the i, the c's lips.
  for (const auto& [dx, dy] : std::initializer_list<Point>{
           {9, 14}, {9, 5}, {15, 5}, {15, 35}, {18, 35}, {24, 14}, {27, 35}, {42, 14}, {60, 23}, {55, 26}})
    EXPECT_EQ(rig.At(x + dx, y + dy), colour::kLightText) << dx << "," << dy;
  // Nothing is filled: the inside of the d's bowl stays as it was.
  EXPECT_EQ(rig.At(x + 3, y + 25), 0);
  // The word above the letters.
  EXPECT_FALSE(rig.PointsOf(colour::kLightText, x + 20, y + 2, x + 60, y + 10).empty());
}

TEST(DrawDiscLogo, DrawingTwiceGivesTheSamePixels) {
  PanelRig once;
  DrawDiscLogo(once.ctx, 560, 4);
  PanelRig twice;
  DrawDiscLogo(twice.ctx, 560, 4);
  DrawDiscLogo(twice.ctx, 560, 4);
  EXPECT_EQ(once.vga.framebuffer(), twice.vga.framebuffer());
}

}  // namespace
}  // namespace kestrel::panel
