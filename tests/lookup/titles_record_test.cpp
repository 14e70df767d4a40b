// The child's answer as bytes: what is written is read back, and any other
// bytes (cut short, flipped, random) are refused or read without harm.
#include "platform/lookup/titles_record.h"

#include <gtest/gtest.h>

#include "fuzz/fuzz_support.h"

namespace kestrel::platform {
namespace {

const LookupAnswer kAnswer{{"Album: 1", "Band", {{1, "One", ""}, {2, std::string("T\0w\no", 5), "Guest"}}}, ""};

bool Same(const LookupAnswer& a, const LookupAnswer& b) {
  if (a.error != b.error || a.titles.title != b.titles.title || a.titles.performer != b.titles.performer ||
      a.titles.tracks.size() != b.titles.tracks.size())
    return false;
  for (std::size_t i = 0; i < a.titles.tracks.size(); ++i) {
    const TrackTitles &x = a.titles.tracks[i], &y = b.titles.tracks[i];
    if (x.number != y.number || x.title != y.title || x.performer != y.performer) return false;
  }
  return true;
}

TEST(TitlesRecord, ReadsBackWhatItWrote) {
  for (const LookupAnswer& answer : {kAnswer, LookupAnswer{{}, "no answer in time"}, LookupAnswer{}}) {
    const auto read = DecodeAnswer(EncodeAnswer(answer));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(Same(*read, answer));
  }
}

TEST(TitlesRecord, RefusesEveryCutAndWhatFollowsTheEnd) {
  const std::string bytes = EncodeAnswer(kAnswer);
  for (std::size_t size = 0; size < bytes.size(); ++size) EXPECT_FALSE(DecodeAnswer(bytes.substr(0, size))) << size;
  EXPECT_FALSE(DecodeAnswer(bytes + "0:"));
  EXPECT_FALSE(DecodeAnswer("0:0:0:3:100:0:0:"));               // track 100
  EXPECT_FALSE(DecodeAnswer("0:0:0:3:100:"));                   // 100 tracks
  EXPECT_FALSE(DecodeAnswer("99999999999999999999:0:0:1:0:"));  // a length past the bytes
}

TEST(TitlesRecord, FuzzedBytesNeverBreakTheReader) {
  fuzz::Random random(23);
  const std::string valid = EncodeAnswer(kAnswer);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = valid;
    if (random.OneIn(4)) {
      bytes = random.Bytes(random.Below(64));
    } else {
      for (int flips = random.Between(1, 4); flips > 0; --flips)
        bytes[random.Below(bytes.size())] = random.Pick(std::vector<char>{':', '0', '9', 'x', '\0', '\xff'});
    }
    const auto read = DecodeAnswer(bytes);
    if (!read) continue;
    // What is read is what its own encoding says.
    EXPECT_EQ(EncodeAnswer(*read), bytes);
    EXPECT_LE(read->titles.tracks.size(), 99u);
  }
}

}  // namespace
}  // namespace kestrel::platform
