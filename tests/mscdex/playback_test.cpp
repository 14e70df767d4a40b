// What the drive plays, read back from the WAV file it wrote: samples of the
// counting disc name their sector and frame, so order, gaps and repeats show.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "mscdex/test_disc.h"

namespace kestrel::platform {
namespace {

using testing::Bench;
using testing::CountingDisc;

// Checks that `heard` is exactly sectors first..first+sectors-1 of the
// counting disc, frame by frame.
::testing::AssertionResult IsRun(const std::vector<std::int16_t>& heard, std::int32_t first, std::size_t sectors) {
  if (heard.size() != sectors * 588 * 2) {
    return ::testing::AssertionFailure() << heard.size() / 2 << " frames heard, " << sectors * 588 << " expected";
  }
  for (std::size_t i = 0; i < heard.size() / 2; ++i) {
    const auto lsn = static_cast<std::int16_t>(first + static_cast<std::int32_t>(i / 588));
    const auto frame = static_cast<std::int16_t>(i % 588);
    if (heard[2 * i] != lsn || heard[2 * i + 1] != frame) {
      return ::testing::AssertionFailure() << "frame " << i << " is sector " << heard[2 * i] << " frame "
                                           << heard[2 * i + 1] << ", expected " << lsn << "/" << frame;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Playback, PlayFromAPointDeliversExactlyTheSourcesSamples) {
  Bench bench;
  ASSERT_EQ(bench.PlayLsn(1234, 200), 0x0300);
  bench.clock.Advance(10'000);
  EXPECT_FALSE(bench.drive->playing());
  EXPECT_TRUE(IsRun(bench.Heard(), 1234, 200));
}

TEST(Playback, ACueSheetImagePlaysBitForBitFromTheBin) {
  // Through the real opener and libcue: a two-track single-file image whose
  // samples are counting-disc samples.
  testing::TempDir dir;
  constexpr int kSectors = 600;
  std::vector<std::uint8_t> bin(static_cast<std::size_t>(kSectors) * 2352);
  testing::CountingDisc(Toc{1, 1, {{1, 0, true}}, kSectors}, "bin").ReadAudio(0, kSectors, bin);
  std::ofstream(dir / "disc.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
  std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                  << "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n";
  VirtualClock clock;
  auto audio = AudioOut::Create(clock, dir / "cue.wav");
  auto drive = Drive::Create(clock, *audio, dir / "disc.cue");
  ASSERT_TRUE(drive->disc_ready()) << drive->last_error();
  ASSERT_EQ(drive->toc()->tracks.size(), 2u);
  ASSERT_EQ(drive->Play(287, 1000), DriveResult::kOk);  // cut at the lead-out
  clock.Advance(20'000);
  EXPECT_EQ(drive->position_lsn(), kSectors - 1);
  drive.reset();
  audio.reset();
  EXPECT_TRUE(IsRun(testing::ReadWav(dir / "cue.wav"), 287, kSectors - 287));
}

TEST(Playback, PauseThenResumeContinuesWithTheNextSample) {
  Bench bench;
  ASSERT_EQ(bench.PlayLsn(100, 300), 0x0300);
  // Odd step sizes put the pause in the middle of a sector.
  bench.clock.Advance(1003);
  ASSERT_EQ(bench.Stop(), 0x0100);
  bench.clock.Advance(2000);
  ASSERT_EQ(bench.Resume(), 0x0300);
  bench.clock.Advance(777);
  ASSERT_EQ(bench.Stop(), 0x0100);
  ASSERT_EQ(bench.Resume(), 0x0300);
  bench.clock.Advance(10'000);
  EXPECT_TRUE(IsRun(bench.Heard(), 100, 300));
}

TEST(Playback, ANewPlayReplacesTheOldOneAtOnce) {
  Bench bench;
  ASSERT_EQ(bench.PlayLsn(0, 4000), 0x0300);
  bench.clock.Advance(1000);  // 75 sectors of LSN 0..74
  ASSERT_EQ(bench.PlayLsn(2000, 10), 0x0300);
  bench.clock.Advance(1000);
  const auto heard = bench.Heard();
  ASSERT_EQ(heard.size(), 85u * 588 * 2);
  EXPECT_TRUE(IsRun({heard.begin(), heard.begin() + 75 * 588 * 2}, 0, 75));
  EXPECT_TRUE(IsRun({heard.begin() + 75 * 588 * 2, heard.end()}, 2000, 10));
}

TEST(Playback, AFourMinuteTrackPlaysInVirtualTime) {
  Bench four("long");
  ASSERT_EQ(four.PlayLsn(0, 18000), 0x0300);
  four.clock.Advance(4 * 60 * 1000);
  EXPECT_FALSE(four.drive->playing());
  EXPECT_EQ(four.drive->position_lsn(), 17999);
  EXPECT_TRUE(IsRun(four.Heard(), 0, 18000));
}

TEST(Playback, TheVolumeScalesWhatIsPlayed) {
  Bench bench;
  bench.audio->SetCdVolume(0, 15);
  ASSERT_EQ(bench.PlayLsn(300, 2), 0x0300);
  bench.clock.Advance(1000);
  const auto heard = bench.Heard();
  ASSERT_EQ(heard.size(), 2u * 588 * 2);
  for (std::size_t i = 0; i < heard.size(); i += 2) {
    ASSERT_EQ(heard[i], 0) << "left is muted";
    ASSERT_EQ(heard[i + 1], static_cast<std::int16_t>(i / 2 % 588)) << "right is at unity";
  }
}

// A sound device's period can be longer than the quick first read. Its first pull
// must not take that read and pad the rest with silence (a break heard at
// every start on a busy machine), but wait for the read-ahead; a resume after
// a step back starts the same way.
TEST(Playback, AFirstPullLongerThanWhatIsReadWaitsInsteadOfBreaking) {
  CountingDisc disc(CountingDisc::ThreeTracks(), "disc");
  Playback playback(/*inline_reads=*/false);
  int refills = 0;
  playback.SetRefillWanted([&] { ++refills; });
  constexpr std::size_t kPeriod = 8192;  // longer than the first read
  std::vector<std::int16_t> period(kPeriod * 2, -1);
  std::vector<std::int16_t> heard;
  auto pull = [&] {
    const std::size_t n = playback.Pull(period);
    heard.insert(heard.end(), period.begin(), period.begin() + static_cast<std::ptrdiff_t>(n * 2));
    return n;
  };

  playback.Start(&disc, 100, 400);
  ASSERT_TRUE(playback.ReadAhead());  // the quick first read: less than this period
  EXPECT_EQ(pull(), 0u);
  EXPECT_EQ(refills, 1) << "the wait asks the read-ahead";
  ASSERT_TRUE(playback.ReadAhead());
  EXPECT_EQ(pull(), kPeriod);
  EXPECT_EQ(pull(), kPeriod);
  ASSERT_EQ(heard.size(), 2 * 2 * kPeriod);
  for (std::size_t i = 0; i < heard.size() / 2; ++i) {
    ASSERT_EQ(heard[2 * i], static_cast<std::int16_t>(100 + i / 588)) << "frame " << i;
    ASSERT_EQ(heard[2 * i + 1], static_cast<std::int16_t>(i % 588)) << "frame " << i;
  }

  // A pause's step back: the read-ahead starts again from what was heard.
  playback.Pause();
  playback.Unhear(kPeriod);
  ASSERT_TRUE(playback.Resume());
  ASSERT_TRUE(playback.ReadAhead());
  EXPECT_EQ(pull(), 0u);
  ASSERT_TRUE(playback.ReadAhead());
  EXPECT_EQ(pull(), kPeriod);
  EXPECT_EQ(period[0], static_cast<std::int16_t>(100 + kPeriod / 588));
  EXPECT_EQ(period[1], static_cast<std::int16_t>(kPeriod % 588)) << "the resume goes on from the step back";
}

TEST(Playback, BehindASoundDeviceThePositionMovesOnBetweenPullsButNotPastThem) {
  CountingDisc disc(CountingDisc::ThreeTracks(), "disc");
  Playback playback(/*inline_reads=*/false);
  playback.SetRefillWanted([] {});
  constexpr std::size_t kPeriod = 8192;  // 186 ms of sound a pull
  std::vector<std::int16_t> period(kPeriod * 2);
  // The sector heard once `handed` frames are out, two periods of them unheard, and `on` more have sounded.
  const auto heard_at = [](std::size_t handed, std::size_t on) {
    return static_cast<std::int32_t>((1000 * 588 + handed - 1 - 2 * kPeriod + on) / 588);
  };
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };

  // Without a step (a clock-paced output) the position moves with the pulls only.
  playback.SetOutputLatency(2 * kPeriod, 0);
  playback.Start(&disc, 1000, 2000);
  while (playback.ReadAhead()) {
  }
  for (int i = 0; i < 3; ++i) ASSERT_EQ(playback.Pull(period), kPeriod);
  settle();
  EXPECT_EQ(playback.position_lsn(), heard_at(3 * kPeriod, 0));

  // A sound device's pulls: time moves it on, never as far as the next pull puts it.
  playback.SetOutputLatency(2 * kPeriod, kPeriod);
  ASSERT_EQ(playback.Pull(period), kPeriod);
  EXPECT_GE(playback.position_lsn(), heard_at(4 * kPeriod, 0));
  settle();
  EXPECT_EQ(playback.position_lsn(), heard_at(4 * kPeriod, kPeriod - 1)) << "held below the next pull's";

  // A pause holds the position where it was heard.
  ASSERT_EQ(playback.Pull(period), kPeriod);
  playback.Pause();
  const std::int32_t paused = playback.position_lsn();
  EXPECT_GE(paused, heard_at(5 * kPeriod, 0));
  settle();
  EXPECT_EQ(playback.position_lsn(), paused);
}

TEST(Playback, RealClockPlaysThroughTheDrivesThread) {
  // The read-ahead thread and the clock-paced drain, over more than the ring
  // holds, so the drain itself must wake the read-ahead (the worker has no
  // tick); a generous wait, no timing is asserted.
  testing::TempDir dir;
  RealClock clock;
  auto audio = AudioOut::Create(clock, dir / "real.wav");
  auto drive = Drive::Create(clock, audio.get(), "disc", testing::TestOpener());
  constexpr std::uint32_t kSectors = Playback::kRingSectors * 2;
  ASSERT_EQ(drive->Play(500, kSectors), DriveResult::kOk);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (drive->playing() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(drive->playing());
  EXPECT_EQ(drive->position_lsn(), 500 + static_cast<std::int32_t>(kSectors) - 1);
  drive.reset();
  audio.reset();
  // A late read only delays the run (silence, which the file does not hold).
  EXPECT_TRUE(IsRun(testing::ReadWav(dir / "real.wav"), 500, kSectors));
}

}  // namespace
}  // namespace kestrel::platform
