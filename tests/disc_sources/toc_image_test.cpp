#include <gtest/gtest.h>

#include "disc_sources/image_fixture.h"

namespace kestrel::platform::testing {
namespace {

// A cdrdao .toc of three tracks in one raw file. cdrdao keeps raw samples
// big-endian; the source delivers them little-endian like every other.
TEST(TocImage, OneFileGivesItsTocAndSamples) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 350), /*big_endian=*/true));
  WriteText(dir / "disc.toc",
            "CD_DA\n"
            "TRACK AUDIO\nFILE \"disc.bin\" 0 00:02:00\n"
            "TRACK AUDIO\nFILE \"disc.bin\" 00:02:00 00:01:00\n"
            "TRACK AUDIO\nFILE \"disc.bin\" 00:03:00 00:01:50\n");

  // Opened from elsewhere: the FILE path is the .toc's folder's, and the
  // working directory is ours again afterwards.
  const auto cwd = std::filesystem::current_path();
  std::string error;
  auto source = OpenCdioImage(dir / "disc.toc", error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(std::filesystem::current_path(), cwd);

  const Toc& toc = source->toc();
  EXPECT_EQ(toc.first_track, 1);
  EXPECT_EQ(toc.last_track, 3);
  EXPECT_EQ(Starts(toc), (std::vector<std::int32_t>{0, 150, 225}));
  EXPECT_EQ(toc.leadout_lsn, 350);
  EXPECT_FALSE(source->IsPhysicalDrive());
  EXPECT_EQ(source->Eject(), TrayMotion::kNone);  // an image's handle stays whole

  EXPECT_EQ(Read(*source, 140, 20), ToBytes(SectorSamples(140, 20)));
  std::vector<std::uint8_t> tail = ToBytes(SectorSamples(345, 5));
  auto silence = Silence(3);
  tail.insert(tail.end(), silence.begin(), silence.end());
  EXPECT_EQ(Read(*source, 345, 8), tail);
  EXPECT_EQ(Read(*source, 350, 2, false), Silence(2));
}

}  // namespace
}  // namespace kestrel::platform::testing
