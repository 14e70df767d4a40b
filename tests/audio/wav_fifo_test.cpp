// KESTREL_WAV naming a FIFO: refused at once, read or not, since a WAV's
// header is rewritten in place as it grows; the start never waits for a reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/audio/wav_writer.h"

namespace kestrel::platform {
namespace {

TEST(WavWriter, AFifoIsRefusedWithoutWaitingForAReader) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("wav-fifo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "out.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read ? "with a reader" : "nobody reads");
    const int reader = read ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::string error;
    EXPECT_FALSE(WavWriter::Create(fifo, error));
    EXPECT_EQ(error, "cannot create " + fifo + ": a FIFO, not a file (a WAV is written with seeks)");
    if (reader >= 0) ::close(reader);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  std::filesystem::remove_all(dir);
}

TEST(WavWriter, ADeviceThatTakesSeeksStillServes) {
  std::string error;
  EXPECT_TRUE(WavWriter::Create("/dev/null", error)) << error;
}

}  // namespace
}  // namespace kestrel::platform
