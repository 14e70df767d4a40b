/*
 * Builds Nero images in memory, writes them to a temporary folder and opens them through
 * OpenDiscSource, then checks the table of contents and the audio that comes back. Because the
 * samples carry their sector number, the expected audio is computed from positions in the file.
 * Damaged images are made by changing bytes of a good one at offsets counted from its end.
 */
#include <gtest/gtest.h>

#include "discs/image_fixture.h"

namespace kestrel::platform::testing {
namespace {

// Each call overwrites the same disc.nrg, so a test can open several images in one folder. A
// refusal gives null and leaves its reason in error.
std::unique_ptr<DiscSource> OpenNrg(const TempDir& dir, const std::vector<std::uint8_t>& image, std::string& error) {
  WriteBytes(dir / "disc.nrg", image);
  return OpenDiscSource(dir / "disc.nrg", error);
}

// Both versions, disc at once and track at once: track 1's pregap lies
// before LSN 0, later pregaps are part of the disc, samples are as written.
TEST(NrgImage, EveryLayoutGivesItsTocAndSamples) {
  const std::vector<NrgTrackSpec> tracks = {{200, 150}, {100, 75}, {120, 0}};
  struct Case {
    int version;
    bool track_at_once;
    std::vector<std::int32_t> starts;
    std::int32_t leadout;
    int first_sector;  // the file's sector at LSN 0
  };
  // The file holds 150 + 200 + 75 + 100 + 120 = 645 sectors. Disc at once puts LSN 0 at sector
  // 150, so track 2 starts at 150 + 200 + 75 - 150 = 275 and the lead-out is 645 - 150 = 495.
  // Track at once stores only whole tracks, so they start at 0, 350 and 525.
  const Case cases[] = {
      {2, false, {0, 275, 375}, 495, 150},
      {1, false, {0, 275, 375}, 495, 150},
      {2, true, {0, 350, 525}, 645, 0},  // track at once: no pregaps, whole tracks
      {1, true, {0, 350, 525}, 645, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << (c.track_at_once ? " TAO" : " DAO"));
    TempDir dir;
    std::string error;
    auto source = OpenNrg(dir, NrgImage(tracks, c.version, c.track_at_once), error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->toc().first_track, 1);
    EXPECT_EQ(source->toc().last_track, 3);
    EXPECT_EQ(Starts(source->toc()), c.starts);
    EXPECT_EQ(source->toc().leadout_lsn, c.leadout);
    EXPECT_EQ(Read(*source, 0, 3), ToBytes(SectorSamples(c.first_sector, 3)));
    EXPECT_EQ(Read(*source, c.leadout - 2, 2), ToBytes(SectorSamples(c.first_sector + c.leadout - 2, 2)));
    // The buffer is filled with 0xAA beforehand, so silence here shows that a failed read clears
    // it too.
    EXPECT_EQ(Read(*source, c.leadout, 2, false), Silence(2));
  }
}

TEST(NrgImage, KeepsItsTrackNumbersAndPlaysDataTracksAsSilence) {
  TempDir dir;
  std::string error;
  // The numbering starts at 3, which only the disc at once table stores. The data track's bytes in
  // the image are not zero, so the silence below comes from the source.
  auto source = OpenNrg(dir, NrgImage({{100, 0}, {50, 0, false}}, 2, false, 3), error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->toc().first_track, 3);
  EXPECT_EQ(source->toc().last_track, 4);
  EXPECT_EQ(source->toc().tracks[1].number, 4);
  EXPECT_FALSE(source->toc().tracks[1].audio);
  EXPECT_EQ(Read(*source, 100, 50), Silence(50));
}

TEST(NrgImage, ATrackPastTheDataIsCutAndBrokenTablesAreRefused) {
  TempDir dir;
  std::string error;
  // The last track's end offset moved 100 sectors past the data.
  std::vector<std::uint8_t> image = NrgImage({{100, 0}, {50, 0}});
  const std::size_t end_field = image.size() - 12 - 8 - 8;  // footer, END!, then the last offset
  std::uint64_t end = 0;
  // The offset is big-endian: it reads as 150 * 2352 = 352800 and goes back as 588000.
  for (int i = 0; i < 8; ++i) end = (end << 8) | image[end_field + static_cast<std::size_t>(i)];
  end += 100 * kSectorBytes;
  for (int i = 7; i >= 0; --i)
    image[end_field + static_cast<std::size_t>(7 - i)] = static_cast<std::uint8_t>(end >> (8 * i));
  ::testing::internal::CaptureStderr();
  auto source = OpenNrg(dir, image, error);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->toc().leadout_lsn, 150);
  EXPECT_NE(said.find("track 2 is cut"), std::string::npos) << said;

  const std::vector<std::uint8_t> whole = NrgImage({{10, 0}});
  const std::vector<std::uint8_t> no_footer(whole.begin(), whole.end() - 12);
  std::vector<std::uint8_t> wild_offset = NrgImage({{10, 0}});
  // The last eight bytes are the big-endian offset of the chunk list, so this sets its highest
  // byte. The value stays positive as a signed 64-bit number.
  wild_offset[wild_offset.size() - 8] = 0x40;  // far past the end of the file
  std::vector<std::uint8_t> hundred_tracks = NrgImage(std::vector<NrgTrackSpec>(100, NrgTrackSpec{1, 0}), 2, true);
  const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
      {no_footer, "no NER5 or NERO"},
      {wild_offset, "not where its footer says"},
      {hundred_tracks, "100 tracks"},
      {{'N', 'E', 'R', 'O'}, "too small"},
  };
  for (const auto& [bytes, words] : cases) {
    EXPECT_EQ(OpenNrg(dir, bytes, error), nullptr) << words;
    EXPECT_NE(error.find(words), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kestrel::platform::testing
