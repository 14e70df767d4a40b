#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"

namespace kestrel::platform {
namespace {

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

struct TextFixture : ::testing::Test {
  TextFixture() {
    int driver = kVgaDriver, mode = kVgaHi;
    gfx.InitGraph(driver, mode, "");
    gfx.SetColor(15);
  }

  Box Ink() const {
    Box b;
    for (int y = 0; y < Vga::kHeight; ++y)
      for (int x = 0; x < Vga::kWidth; ++x)
        if (vga.Pixel(x, y) != 0) {
          b.left = std::min(b.left, x);
          b.top = std::min(b.top, y);
          b.right = std::max(b.right, x);
          b.bottom = std::max(b.bottom, y);
        }
    return b;
  }

  Vga vga;
  Graphics gfx{vga};
};

TEST_F(TextFixture, EveryCharacterStaysInsideItsMeasuredBoxAndAdvancesByItsWidth) {
  constexpr int kX = 100, kY = 50;
  for (const int size : {4, 6}) {
    gfx.SetTextStyle(kSmallFont, kHorizDir, size);
    for (int c = 32; c <= 254; ++c) {
      SCOPED_TRACE(testing::Message() << "size " << size << " character " << c);
      const std::string one(1, static_cast<char>(c));
      const int w = gfx.TextWidth(one);
      const int h = gfx.TextHeight(one);
      ASSERT_GT(w, 0);

      gfx.ClearDevice();
      gfx.OutTextXY(kX, kY, one);
      const Box ink = Ink();
      if (c != ' ') {
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, kX);
        EXPECT_GE(ink.top, kY);
        EXPECT_LE(ink.right, kX + w - 1);
        EXPECT_LE(ink.bottom, kY + h - 1);
      }

      // Two in a row: the second starts exactly TextWidth further on.
      const std::vector<std::uint8_t> single = vga.framebuffer();
      gfx.ClearDevice();
      gfx.OutTextXY(kX, kY, one + one);
      EXPECT_EQ(gfx.TextWidth(one + one), 2 * w);
      for (int y = kY; y < kY + h; ++y)
        for (int x = kX; x < kX + 2 * w; ++x) {
          const int from = x < kX + w ? x : x - w;
          ASSERT_EQ(vga.Pixel(x, y), single[static_cast<std::size_t>(y) * 640 + from]) << x << "," << y;
        }
    }
  }
}

// The text's top lies two rows above the capitals, which stand seven rows
// above the baseline; descenders go two below it. TextHeight spans all. Two
// rows, not more: a button label and its shadow one row lower, descenders
// included, must fit the 10-row face of Power and the 12-row face of Up.
TEST_F(TextFixture, RoomAboveTheCapitalsSevenAboveTheBaselineDescendersTwoBelow) {
  gfx.SetTextStyle(kSmallFont, kHorizDir, 4);
  EXPECT_EQ(gfx.TextHeight("Hg"), 11);
  gfx.OutTextXY(10, 10, "H");
  Box ink = Ink();
  EXPECT_EQ(ink.top, 12);
  EXPECT_EQ(ink.bottom, 18);
  gfx.ClearDevice();
  gfx.OutTextXY(10, 10, "g");
  ink = Ink();
  EXPECT_EQ(ink.bottom, 20);

  gfx.SetTextStyle(kSmallFont, kHorizDir, 6);
  EXPECT_EQ(gfx.TextHeight("H"), 16);
  gfx.ClearDevice();
  gfx.OutTextXY(10, 10, "H");
  ink = Ink();
  EXPECT_EQ(ink.top, 13);
  EXPECT_EQ(ink.bottom - ink.top + 1, 10);  // half as large again, rounded down
  gfx.ClearDevice();
  gfx.OutTextXY(10, 10, "g");
  EXPECT_EQ(Ink().bottom, 10 + 16 - 1);
}

TEST_F(TextFixture, ReadoutLabelsLeaveRoomForTheirDigits) {
  // The readout puts two digits (27 pixels) a few pixels after each label; each
  // field must end before the next label and the "Scan" indicator at x 470.
  gfx.SetTextStyle(kSmallFont, kHorizDir, 4);
  const int track = gfx.TextWidth("Track");
  const int time = gfx.TextWidth("Time");
  const int track_time = gfx.TextWidth("Track time");
  EXPECT_LT(132 + track + 6 + 27, 206 - 8);
  EXPECT_LT(206 + time + 44 + 27, 308 - 8);
  EXPECT_LT(308 + track_time + 42 + 27, 470 - 8);
  // And the labels are not so narrow that the digits crowd the panel's left side.
  EXPECT_GE(track, 18);
  EXPECT_GE(time, 14);
  EXPECT_GE(track_time, 36);
}

TEST_F(TextFixture, SizesOutsideTheFontsRangeAreClamped) {
  gfx.SetTextStyle(kSmallFont, kHorizDir, 4);
  const int w4 = gfx.TextWidth("Volume");
  gfx.SetTextStyle(kSmallFont, kHorizDir, 1);
  EXPECT_EQ(gfx.TextWidth("Volume"), w4);
  gfx.SetTextStyle(kSmallFont, kHorizDir, 10);
  const int w10 = gfx.TextWidth("Volume");
  EXPECT_GT(w10, 2 * w4);
  gfx.SetTextStyle(kSmallFont, kHorizDir, 99);
  EXPECT_EQ(gfx.TextWidth("Volume"), w10);
}

}  // namespace
}  // namespace kestrel::platform
