// The audio path on its own: the volume curve, the sector ring, the WAV file
// and the clock-paced output.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/audio/audio_out.h"
#include "platform/audio/gain_curve.h"
#include "platform/audio/sector_ring.h"
#include "platform/audio/wav_writer.h"

namespace kestrel::platform {
namespace {

// The process id keeps test runs going on at the same time from writing to each other's files.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("kestrel-audio-" + std::to_string(getpid()) + "-" + name)).string();
}

// Gives the frame count libsndfile finds on opening the file, or -1 if it cannot open it, so a
// broken file is not mistaken for an empty one.
sf_count_t FramesInFile(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return -1;
  sf_close(f);
  return info.frames;
}

TEST(GainCurve, SilentAtZeroUnityAtFifteenAndSmoothBetween) {
  EXPECT_EQ(GainForLevel(0), 0);
  EXPECT_EQ(GainForLevel(15), kGainUnity);
  EXPECT_EQ(GainForLevel(-3), 0);
  EXPECT_EQ(GainForLevel(99), kGainUnity);
  // Neighbouring levels lie 2 dB apart, which puts level 1 at 28 dB below unity. The loop starts
  // at 2 because level 0 has gain 0 and the ratio would divide by it.
  for (int level = 2; level <= 15; ++level) {
    const double step_db = 20 * std::log10(static_cast<double>(GainForLevel(level)) / GainForLevel(level - 1));
    EXPECT_NEAR(step_db, 2.0, 0.01) << "level " << level;
  }
}

TEST(GainCurve, ApplyScalesEachChannelAndKeepsTheExtremes) {
  std::vector<std::int16_t> s = {32767, -32768, 1000, -1000};
  // Samples are interleaved left, right: the left ones pass unity gain unchanged, even 32767, and
  // the right ones become 0.
  ApplyGain(s, kGainUnity, 0);
  EXPECT_EQ(s, (std::vector<std::int16_t>{32767, 0, 1000, 0}));
  std::vector<std::int16_t> half = {-32768, 20000};
  ApplyGain(half, kGainUnity / 2, kGainUnity / 2);
  EXPECT_EQ(half, (std::vector<std::int16_t>{-16384, 10000}));
}

TEST(SectorRing, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
  SectorRing ring(3);
  std::vector<std::uint8_t> bytes(2352);
  TaggedSector out;
  std::int32_t next_pop = 0;
  for (std::int32_t lsn = 0; lsn < 10; ++lsn) {
    bytes[0] = static_cast<std::uint8_t>(lsn);
    ASSERT_TRUE(ring.Push(lsn, bytes));
    // Once the ring is full, each turn pops one sector and the next push takes its place, so ten
    // pushes run past the ring's end. The refused 99 must not turn up among the popped numbers.
    if (ring.free() == 0) {
      EXPECT_FALSE(ring.Push(99, bytes));
      ASSERT_TRUE(ring.Pop(out));
      EXPECT_EQ(out.lsn, next_pop);
      EXPECT_EQ(out.bytes[0], next_pop);
      ++next_pop;
    }
  }
  // The loop leaves at least one slot free, so this refusal can only come from the size: 100 bytes
  // instead of 2352.
  EXPECT_FALSE(ring.Push(1, std::vector<std::uint8_t>(100))) << "not one sector";
  ring.Clear();
  EXPECT_FALSE(ring.Pop(out));
}

TEST(WavWriter, TheFileIsValidWhileItGrows) {
  const std::string path = TempPath("grow.wav");
  std::string error;
  auto wav = WavWriter::Create(path, error);
  ASSERT_TRUE(wav) << error;
  // 588 stereo frames of 16-bit samples are 2352 bytes, one CD audio sector.
  std::vector<std::int16_t> chunk(588 * 2, 7);
  ASSERT_TRUE(wav->Write(chunk));
  // The writer still has the file open here, so the header must already count the frames written
  // so far.
  EXPECT_EQ(FramesInFile(path), 588) << "readable before close";
  ASSERT_TRUE(wav->Write(chunk));
  EXPECT_EQ(FramesInFile(path), 2 * 588);
  wav.reset();
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  sf_close(f);
  std::filesystem::remove(path);
}

TEST(WavWriter, AWriteThatFailsLeavesWholeFramesAndAHeaderThatSaysSo) {
  const std::string path = TempPath("limited.wav");
  // A file size limit as a full disk: 44 header bytes and 10000 more.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit and the ignored signal hold for the whole process, hence the child. With SIGXFSZ
    // ignored, a write past the limit fails with an error instead of killing the process.
    rlimit limit{10044, 10044};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    auto wav = WavWriter::Create(path, error);
    if (!wav) ::_exit(2);
    std::vector<std::int16_t> chunk(1001 * 2, 5);  // 4004 bytes: the third write is cut
    // Two chunks take 8008 of the 10000 bytes, which leaves the third 1992 bytes, or 498 whole
    // frames: 2002 + 498 = 2500.
    const bool first = wav->Write(chunk) && wav->Write(chunk);
    const bool third = wav->Write(chunk);
    // A writer that has failed must go on failing. The child reports by exit code: 0 as expected,
    // 1 for a wrong result, 2 if the file could not be created.
    const bool after = wav->Write(chunk);
    ::_exit(first && !third && !after && !wav->error().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // 10000 bytes were room for 2500 frames; the header says exactly those.
  EXPECT_EQ(std::filesystem::file_size(path), 44U + 2500U * 4U);
  EXPECT_EQ(FramesInFile(path), 2500);
  std::filesystem::remove(path);
}

TEST(WavWriter, AnUncreatableFileIsAClearError) {
  std::string error;
  EXPECT_FALSE(WavWriter::Create("/nonexistent-dir/out.wav", error));
  EXPECT_NE(error.find("/nonexistent-dir/out.wav"), std::string::npos);
  VirtualClock clock;
  // The writer reports failure through its error text, while the output built on it throws.
  EXPECT_THROW(AudioOut::Create(clock, std::string("/nonexistent-dir/out.wav")), std::runtime_error);
}

// A feed that counts its frames up from 0, and can run dry.
class RampFeed final : public AudioFeed {
 public:
  // Hands out at most what is available, so a short count tells the caller that the feed ran dry.
  // The modulo keeps the ramp within 16 bits.
  std::size_t Pull(std::span<std::int16_t> stereo) override {
    std::size_t frames = std::min(stereo.size() / 2, available);
    for (std::size_t i = 0; i < frames; ++i) {
      stereo[2 * i] = stereo[2 * i + 1] = static_cast<std::int16_t>(next++ % 30000);
    }
    available -= frames;
    return frames;
  }
  std::size_t available = 0;
  // Never reset, so the tests read it as the total number of frames consumed.
  std::int64_t next = 0;
};

TEST(PacedOutput, VirtualTimeConsumesExactlyItsFramesAndTheFileHoldsOnlyTheStream) {
  const std::string path = TempPath("paced.wav");
  VirtualClock clock;
  auto out = AudioOut::Create(clock, path);
  EXPECT_EQ(out->kind(), AudioOut::Kind::kWavFile);
  RampFeed feed;
  feed.available = 44100 + 10;
  out->SetFeed(&feed);
  clock.Advance(250);
  // 250 ms at 44100 frames a second are 11025 frames.
  EXPECT_EQ(feed.next, 11025);
  clock.Advance(750);
  EXPECT_EQ(feed.next, 44100);
  clock.Advance(1000);  // the feed runs dry after ten frames: silence, not written
  EXPECT_EQ(out->frames_delivered(), 44110u);
  // The feed is a local object the output only points to, so it is taken away before it goes. The
  // second that follows must add nothing to the file.
  out->SetFeed(nullptr);
  clock.Advance(1000);
  out.reset();
  clock.Advance(1000);  // the clock outlives the output
  EXPECT_EQ(FramesInFile(path), 44110);
  std::filesystem::remove(path);
}

TEST(PacedOutput, WithoutAFileItIsSilentButStillConsumes) {
  VirtualClock clock;
  auto out = AudioOut::Create(clock, std::nullopt);
  EXPECT_EQ(out->kind(), AudioOut::Kind::kSilent);
  RampFeed feed;
  // More than 22 seconds of frames, so the feed cannot run dry in the two seconds tested.
  feed.available = 1'000'000;
  out->SetFeed(&feed);
  clock.Advance(2000);
  EXPECT_EQ(feed.next, 88200);
  out->SetFeed(nullptr);
}

TEST(AudioOut, SaysOnceWhenTheStreamStopsGiving) {
  VirtualClock clock;
  auto out = AudioOut::Create(clock, std::nullopt);
  int ends = 0;
  out->SetStreamEndListener([&] { ++ends; });
  RampFeed feed;
  out->SetFeed(&feed);
  clock.Advance(100);
  EXPECT_EQ(ends, 0) << "nothing was playing";
  // The first 500 ms take 22050 frames, so the next second finds only the other 22050 and the
  // stream ends within it.
  feed.available = 44100;
  clock.Advance(500);
  EXPECT_EQ(ends, 0);
  clock.Advance(1000);  // runs out half way
  EXPECT_EQ(ends, 1);
  clock.Advance(1000);
  EXPECT_EQ(ends, 1) << "silence goes on without a word";
  feed.available = 44100;
  // Frames flowing again arm the listener anew: the feed lasts one of these two seconds, and its
  // end is counted once.
  clock.Advance(2000);
  EXPECT_EQ(ends, 2);
  out->SetStreamEndListener({});
  out->SetFeed(nullptr);
}

TEST(PacedOutput, ARestingOutputOwesTheStreamNothingForTheRest) {
  RealClock clock;
  auto out = AudioOut::Create(clock, std::nullopt);
  RampFeed feed;
  feed.available = 1'000'000;
  out->SetActive(false);
  out->SetFeed(&feed);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(feed.next, 0) << "a resting output pulls nothing";
  out->SetActive(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  out->SetFeed(nullptr);
  // The rest is not made up for: about 100 ms of frames, never the 400 ms since the start.
  EXPECT_GT(feed.next, 0);
  // 100 ms are about 4410 frames. The bound of 13230 leaves room for a slow machine, yet lies
  // below the 17640 that making up for the rest would give.
  EXPECT_LT(feed.next, 44100 * 300 / 1000);
}

}  // namespace
}  // namespace kestrel::platform
