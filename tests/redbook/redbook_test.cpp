/*
 * Checks the arithmetic on disc times given as minutes, seconds and frames, with 75 frames to the
 * second. Normalizing is compared with fixed cases and then swept over a grid, where the total in
 * frames must survive. The packed form holds one byte per unit and has to lead to the same frame
 * count as the three separate numbers.
 */
#include "cdaudio/redbook.h"

#include <gtest/gtest.h>

namespace kestrel::cdaudio {
namespace {

MsfTime Normalized(MsfTime t) {
  NormalizeMsf(t.minutes, t.seconds, t.frames);
  return t;
}

// Works on times that are not normalized and on negative ones, so it can compare the two sides of
// a normalization.
std::int32_t Total(const MsfTime& t) { return (t.minutes * 60 + t.seconds) * 75 + t.frames; }

struct NormalizeCase {
  MsfTime in, out;
};

TEST(NormalizeMsf, CarriesAndBorrowsBetweenUnits) {
  // Remainders are floored, so only the minutes may stay negative: -32768 frames are -437 seconds
  // and 7 frames, and -437 seconds are -8 minutes and 43 seconds.
  constexpr NormalizeCase kCases[] = {
      {{0, 0, 75}, {0, 1, 0}},          {{0, 59, 150}, {1, 1, 0}},    {{0, 0, -1}, {-1, 59, 74}},
      {{1, -61, 0}, {-1, 59, 0}},       {{0, 60, -1}, {0, 59, 74}},  // a carry up and a borrow down in one call
      {{4, 10, 20}, {4, 10, 20}},       {{0, 0, 32767}, {7, 16, 67}}, {{0, 0, -32768}, {-8, 43, 7}},
      {{-3, -200, -7000}, {-8, 6, 50}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Normalized(c.in), c.out) << c.in.minutes << ":" << c.in.seconds << ":" << c.in.frames;
  }
}

TEST(NormalizeMsf, AlwaysLandsInRangeAndKeepsTheTime) {
  for (int m = -3; m <= 3; ++m) {
    for (int s = -130; s <= 130; s += 7) {
      for (int f = -400; f <= 400; f += 13) {
        const MsfTime in{static_cast<std::int16_t>(m), static_cast<std::int16_t>(s), static_cast<std::int16_t>(f)};
        const MsfTime out = Normalized(in);
        ASSERT_GE(out.frames, 0);
        ASSERT_LE(out.frames, 74);
        ASSERT_GE(out.seconds, 0);
        ASSERT_LE(out.seconds, 59);
        ASSERT_EQ(Total(out), Total(in)) << m << ":" << s << ":" << f;
      }
    }
  }
}

TEST(RedBook, PacksAndCountsFrames) {
  EXPECT_EQ(MsfToRedBook(2, 3, 4), 0x00020304);
  // (2 * 60 + 3) * 75 + 4 = 9229, with no lead-in offset added.
  EXPECT_EQ(RedBookToFrameCount(0x00020304), 9229);
  EXPECT_EQ(MsfToFrameCount(2, 3, 4), 9229);
  // A time before the reference point packs as the plain signed sum.
  EXPECT_EQ(MsfToRedBook(-1, 59, 74), -65536 + 59 * 256 + 74);
  EXPECT_EQ(MsfToFrameCount(-1, 59, 74), -1);
}

TEST(RedBook, TopByteIsIgnored) {
  EXPECT_EQ(RedBookToFrameCount(static_cast<RedBookAddress>(0x7F020304)), 9229);
  EXPECT_EQ(RedBookToFrameCount(static_cast<RedBookAddress>(0xFF020304U)), 9229);
}

TEST(RedBook, DiscTimesOrderAsFrameCounts) {
  // Here the later time has the smaller frame field, 5 against 70, so the seconds must outweigh
  // it.
  const FrameCount earlier = RedBookToFrameCount(MsfToRedBook(5, 10, 70));
  const FrameCount later = MsfToFrameCount(5, 11, 5);
  EXPECT_EQ(earlier, 23320);
  EXPECT_EQ(later, 23330);
  EXPECT_LT(earlier, later);
}

}  // namespace
}  // namespace kestrel::cdaudio
