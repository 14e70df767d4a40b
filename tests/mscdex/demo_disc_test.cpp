// The built-in demo disc: its shape, and that each track sounds different.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/discs/disc_source.h"

namespace kestrel::platform {
namespace {

TEST(DemoDisc, ShapedLikeAPressedDisc) {
  auto disc = MakeDemoDisc();
  const Toc& toc = disc->toc();
  ASSERT_GE(toc.tracks.size(), 8u);
  EXPECT_EQ(toc.first_track, 1);
  EXPECT_EQ(toc.last_track, static_cast<int>(toc.tracks.size()));
  EXPECT_EQ(toc.tracks.front().start_lsn, 0) << "the first track at 0:02:00";
  std::vector<std::int32_t> lengths;
  for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
    // A track ends where the next one starts; the last has no successor and ends at the lead-out.
    const std::int32_t end = i + 1 < toc.tracks.size() ? toc.tracks[i + 1].start_lsn : toc.leadout_lsn;
    lengths.push_back(end - toc.tracks[i].start_lsn);
    EXPECT_TRUE(toc.tracks[i].audio);
    EXPECT_EQ(toc.tracks[i].number, static_cast<int>(i) + 1);
    // A second is 75 sectors, so each track lasts from 20 seconds (1500 sectors) to 3 minutes
    // (13500).
    EXPECT_GE(lengths.back(), 20 * 75);
    EXPECT_LE(lengths.back(), 180 * 75);
  }
  // Sorting puts equal lengths side by side, where adjacent_find can see them.
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(std::adjacent_find(lengths.begin(), lengths.end()), lengths.end()) << "lengths all differ";
  // The identity comes from the TOC, so a second disc must match it.
  const auto second = MakeDemoDisc();
  const Toc& again = second->toc();
  EXPECT_EQ(again.leadout_lsn, toc.leadout_lsn);
  EXPECT_EQ(again.tracks.size(), toc.tracks.size());
}

// Zero crossings a second of the left channel: a rough pitch, enough to tell
// the tracks' sounds apart.
int CrossingsPerSecond(DiscSource& disc, std::int32_t lsn, std::int16_t* peak) {
  // One second of CD audio: 75 sectors of 2352 bytes make 176400 bytes, or 44100 frames of four
  // bytes each.
  std::vector<std::uint8_t> bytes(75 * 2352);
  EXPECT_TRUE(disc.ReadAudio(lsn, 75, bytes));
  int crossings = 0;
  std::int16_t last = 0;
  for (std::size_t f = 0; f < bytes.size() / 4; ++f) {
    // Samples are stored low byte first. The cast restores the sign: bytes FFh FFh join to 65535
    // and become -1.
    const auto left = static_cast<std::int16_t>(bytes[f * 4] | (bytes[f * 4 + 1] << 8));
    const auto right = static_cast<std::int16_t>(bytes[f * 4 + 2] | (bytes[f * 4 + 3] << 8));
    *peak = std::max({*peak, static_cast<std::int16_t>(std::abs(left)), static_cast<std::int16_t>(std::abs(right))});
    // Zero counts as positive, and the value before the first sample is taken as 0, so a start on
    // a negative sample adds one crossing.
    if ((left >= 0) != (last >= 0)) ++crossings;
    last = left;
  }
  return crossings;
}

TEST(DemoDisc, EachTrackHasASoundOfItsOwnAndItIsSoft) {
  auto disc = MakeDemoDisc();
  std::vector<int> pitch;
  for (const TocTrack& t : disc->toc().tracks) {
    // The helper only ever raises the peak, so it must start from 0 for each track.
    std::int16_t peak = 0;
    // Listens five seconds in. The shortest track allowed lasts 20 seconds, so this second lies
    // wholly inside the track.
    pitch.push_back(CrossingsPerSecond(*disc, t.start_lsn + 5 * 75, &peak));
    EXPECT_GT(peak, 1000) << "track " << t.number << " is audible";
    // 16384 is half of full scale.
    EXPECT_LT(peak, 16384) << "track " << t.number << " is soft";
  }
  for (std::size_t i = 0; i < pitch.size(); ++i) {
    for (std::size_t j = i + 1; j < pitch.size(); ++j) {
      EXPECT_NE(pitch[i], pitch[j]) << "tracks " << i + 1 << " and " << j + 1;
    }
  }
}

TEST(DemoDisc, ReadsAreRepeatableAndSilentOutsideTheProgramArea) {
  auto disc = MakeDemoDisc();
  std::vector<std::uint8_t> a(10 * 2352), b(10 * 2352);
  ASSERT_TRUE(disc->ReadAudio(1234, 10, a));
  std::vector<std::uint8_t> wider(14 * 2352);
  ASSERT_TRUE(disc->ReadAudio(1230, 14, wider));
  // The wider read starts four sectors earlier, so sector 1234 begins 4 * 2352 = 9408 bytes into
  // it.
  EXPECT_TRUE(std::equal(a.begin(), a.end(), wider.begin() + 4 * 2352));
  ASSERT_TRUE(disc->ReadAudio(1234, 10, b));
  EXPECT_EQ(a, b) << "the same sector always sounds the same, wherever a read starts";
  // Filled with AAh first, so the zeros must have been written by the read. A read past the
  // lead-out succeeds and gives silence.
  std::vector<std::uint8_t> past(2 * 2352, 0xAA);
  ASSERT_TRUE(disc->ReadAudio(disc->toc().leadout_lsn, 2, past));
  EXPECT_EQ(past, std::vector<std::uint8_t>(2 * 2352, 0));
}

}  // namespace
}  // namespace kestrel::platform
