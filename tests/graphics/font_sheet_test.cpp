// Draws every character of both fonts onto the screen as a sample sheet. Set
// KESTREL_FONT_SHEET=/path/sheet.png to keep the picture (shown at 2x).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/graphics/graphics.h"
#include "platform/graphics/text_font.h"
#include "platform/presenter/png_snapshot.h"

namespace kestrel::platform {
namespace {

// The glyph of code 1 is the one picture no character in the list may show. Each glyph also goes
// into a set, and an insert that adds nothing means two codes look alike.
TEST(TextFont, EveryShownCharacterHasAGlyphOfItsOwnClearOfTheCellsLastColumn) {
  const TextGlyph& box = TextFontGlyph(1);
  std::set<TextGlyph> seen;
  auto own = [&](int c) {
    const TextGlyph& g = TextFontGlyph(static_cast<std::uint8_t>(c));
    EXPECT_NE(g, box) << "code " << c;
    EXPECT_TRUE(seen.insert(g).second) << "code " << c << " repeats another glyph";
  };
  for (int c = 33; c <= 126; ++c) own(c);
  for (int c = 0x80; c <= 0xA5; ++c)
    if (c < 0x9B || c > 0x9F) own(c);  // the accented letters of titles
  own(18);
  // Bit 0 of a row is the cell's rightmost column. It must be blank so that letters in adjoining
  // cells don't run together.
  for (int c = 0; c < 256; ++c) {
    if (c >= 179 && c <= 218) continue;  // line drawing joins its neighbours
    for (const std::uint8_t row : TextFontGlyph(static_cast<std::uint8_t>(c)))
      EXPECT_EQ(row & 1, 0) << "code " << c << " touches the next cell";
  }
  EXPECT_EQ(TextFontGlyph(' '), TextGlyph{});
}

TEST(FontSheet, EveryCharacterAtBothSizesAndInTheTextFont) {
  Vga vga;
  Graphics gfx(vga);
  int driver = kVgaDriver, mode = kVgaHi;
  gfx.InitGraph(driver, mode, "");

  int y = 4;
  for (const int size : {4, 6}) {
    gfx.SetTextStyle(kSmallFont, kHorizDir, size);
    // Seven lines per size, starting at 32, 64 and so on to 224; the last holds 31 characters
    // because it stops at 254.
    for (int first = 32; first <= 254; first += 32) {
      std::string line;
      for (int c = first; c < first + 32 && c <= 254; ++c) line.push_back(static_cast<char>(c));
      gfx.SetColor(first / 32 % 2 == 0 ? 15 : 10);
      gfx.OutTextXY(4, y, line);
      const int h = gfx.TextHeight(line);
      ASSERT_LT(4 + gfx.TextWidth(line), Vga::kWidth) << "size " << size << " from " << first;
      int ink = 0;
      for (int x = 0; x < Vga::kWidth; ++x) {
        for (int row = y; row < y + h; ++row) ink += vga.Pixel(x, row) != 0;
        // The row just under the measured height must be blank across the screen. The next line
        // starts three rows further down, so its ink can't disturb this check.
        EXPECT_EQ(vga.Pixel(x, y + h), 0) << "size " << size << " from " << first << " spills below";
      }
      EXPECT_GT(ink, 0);
      y += h + 3;
    }
  }
  // Cells count from 1 and are 16 pixels high, so cell row y / 16 + 2 starts below y. With y at
  // 235 that is row 16, whose first pixel row is 240.
  const int first_row = y / 16 + 2;
  for (int c = 0; c < 256; ++c) vga.WriteCell(1 + 2 * (c % 32), first_row + c / 32, static_cast<std::uint8_t>(c), 7);
  EXPECT_LE((first_row + 7) * 16, Vga::kHeight);

  if (const char* path = std::getenv("KESTREL_FONT_SHEET")) {
    EXPECT_TRUE(WritePng(path, vga, 2));
  }
}

}  // namespace
}  // namespace kestrel::platform
