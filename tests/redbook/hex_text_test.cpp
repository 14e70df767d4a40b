/*
 * Checks the hexadecimal text helpers: digits come out in upper case, padded with zeros to a fixed
 * width of two for a byte, four for a word and six for 24 bits.
 */
#include "cdaudio/hex_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrel::cdaudio {
namespace {

TEST(HexText, FixedWidthUpperCaseWithLeadingZeros) {
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0x0F), "0F");
  EXPECT_EQ(HexByte(0xAB), "AB");
  EXPECT_EQ(HexWord(0x0000), "0000");
  EXPECT_EQ(HexWord(0x0A1B), "0A1B");
  EXPECT_EQ(HexWord(0xFFFF), "FFFF");
  EXPECT_EQ(Hex24(0), "000000");
  EXPECT_EQ(Hex24(0x0C2D0C), "0C2D0C");
  EXPECT_EQ(Hex24(0xFFFFFF), "FFFFFF");
}

TEST(HexText, Hex24OutsideItsRangeIsQuestionMarks) {
  // 0x1000000 is one past the largest six-digit value, and 0xFFFFFFFF must not be cut down to
  // FFFFFF.
  for (const std::int64_t v : {std::int64_t{-1}, std::int64_t{0x1000000}, std::int64_t{0xFFFFFFFF},
                               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(Hex24(v), "??????") << v;
  }
}

}  // namespace
}  // namespace kestrel::cdaudio
