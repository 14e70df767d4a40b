// Every input that ever crashed or hung an image reader, kept: each is
// refused with a message, and nothing reaches the console.
#include <gtest/gtest.h>

#include "discs/image_fixture.h"

namespace kestrel::platform::testing {
namespace {

TEST(CrashFixtures, EachIsRefusedClearly) {
  const std::filesystem::path crashers = std::filesystem::path(KESTREL_SOURCE_TREE) / "tests/discs/crashers";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(crashers)) {
    SCOPED_TRACE(entry.path().filename().string());
    TempDir dir;
    // The files they name, as they were when they crashed.
    WriteBytes(dir / "d.bin", ToBytes(SectorSamples(0, 4)));
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
    std::string error;
    ::testing::internal::CaptureStderr();
    auto source = OpenDiscSource(dir / entry.path().filename().string(), error);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(source, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(printed, "");
    ++seen;
  }
  EXPECT_GE(seen, 4);
}

}  // namespace
}  // namespace kestrel::platform::testing
