// The drive played through a real PulseAudio server of the test's own, its
// null sink's monitor recorded: samples of the counting disc name their
// sector and frame, so what was heard, lost or played twice shows exactly.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "mscdex/test_disc.h"
#include "support/private_pipewire.h"
#include "support/private_pulse.h"

namespace kestrel::platform {
namespace {

using Steady = std::chrono::steady_clock;
using testing_support::PrivatePipeWire;
using testing_support::PrivatePulse;

// Frames of the counting disc as positions on the disc (sector * 588 + frame);
// silence and anything else are left out.
std::vector<std::int64_t> DiscFrames(const std::vector<std::int16_t>& raw) {
  std::vector<std::int64_t> frames;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    if (raw[i] >= 1000 && raw[i + 1] >= 0 && raw[i + 1] < 588)
      frames.push_back(std::int64_t{raw[i]} * 588 + raw[i + 1]);
  }
  return frames;
}

// Where the frames stop following one another, after the first.
int Breaks(const std::vector<std::int64_t>& frames) {
  int breaks = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) breaks += frames[i] != frames[i - 1] + 1;
  return breaks;
}

// A null sink whose monitor is already recorded renders a new stream from
// where it is, so the recording can miss a few milliseconds of its start.
constexpr std::int64_t kStartUnheardFrames = 441;

// The program's turns: the output is told after every request whether the
// drive plays, until `done` holds or `limit` passes.
template <typename Done>
bool Turn(AudioOut& audio, Drive& drive, Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = Steady::now() + limit;
  while (Steady::now() < until) {
    audio.SetActive(drive.playing());
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio and parec are not installed";
    ASSERT_TRUE(pulse_.Start()) << "the private PulseAudio server did not come up";
    ::setenv("PULSE_SERVER", pulse_.server().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  }
  void TearDown() override {
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("SDL_AUDIODRIVER");
  }

  PrivatePulse pulse_;
};

TEST_F(SoundServer, ARestartedServerHasTheSoundBackFromTheSamePlace) {
  RealClock clock;
  auto audio = AudioOut::Create(clock, std::nullopt);
  ASSERT_EQ(audio->kind(), AudioOut::Kind::kDevice) << audio->note();
  auto drive = Drive::Create(clock, audio.get(), "disc", testing::TestOpener());
  const auto before_raw = pulse_.folder() / "before.raw";
  const auto after_raw = pulse_.folder() / "after.raw";
  const std::size_t before = pulse_.Record(before_raw);

  ASSERT_EQ(drive->Play(1000, 1500), DriveResult::kOk);
  ASSERT_TRUE(Turn(*audio, *drive, [&] { return drive->position_lsn() >= 1150; })) << "two seconds played";
  pulse_.EndRecording(before);
  pulse_.Stop();
  const std::int32_t at_stop = drive->position_lsn();
  ASSERT_TRUE(pulse_.Start());
  // No turn runs while the recorder starts (it takes a second or two), so
  // the time counts from the first turn that can see the server.
  const std::size_t after = pulse_.Record(after_raw);
  const auto restarted = Steady::now();
  const std::uint64_t delivered = audio->frames_delivered();
  ASSERT_TRUE(Turn(*audio, *drive, [&] { return audio->frames_delivered() > delivered; }))
      << "no sound after the restart";
  std::printf("playing again %.2f s after the server was back\n",
              std::chrono::duration<double>(Steady::now() - restarted).count());
  ASSERT_TRUE(Turn(*audio, *drive, [&] { return drive->position_lsn() >= at_stop + 150; }));
  pulse_.EndRecording(after);
  drive.reset();
  audio.reset();

  const auto heard_before = DiscFrames(testing_support::ReadRaw(before_raw));
  const auto heard_after = DiscFrames(testing_support::ReadRaw(after_raw));
  ASSERT_GT(heard_before.size(), 44100u);
  ASSERT_GT(heard_after.size(), 44100u);
  EXPECT_LE(heard_before.front() - 1000 * 588, kStartUnheardFrames) << "from the play's first frame";
  EXPECT_EQ(Breaks(heard_before), 0);
  EXPECT_EQ(Breaks(heard_after), 0);
  // What the dead server held was never heard: it plays again, nothing
  // skipped. The recorder loses what it had not yet read when the server
  // dies (its 10 ms), and the new server's monitor may miss the start.
  EXPECT_LE(heard_after.front(), heard_before.back() + 1 + kStartUnheardFrames) << "music lost across the restart";
  EXPECT_GE(heard_after.front(), heard_before.back() - 44100) << "more than a second heard twice";
}

TEST_F(SoundServer, APauseIsSilentAtOnceAndTheResumeLosesNothing) {
  RealClock clock;
  auto audio = AudioOut::Create(clock, std::nullopt);
  ASSERT_EQ(audio->kind(), AudioOut::Kind::kDevice) << audio->note();
  auto drive = Drive::Create(clock, audio.get(), "disc", testing::TestOpener());
  const auto raw = pulse_.folder() / "paused.raw";
  const std::size_t recording = pulse_.Record(raw);
  ASSERT_EQ(drive->Play(1000, 300), DriveResult::kOk);
  ASSERT_TRUE(Turn(*audio, *drive, [&] { return drive->position_lsn() >= 1100; }));
  ASSERT_EQ(drive->Stop(), DriveResult::kOk);  // a pause
  audio->SetActive(drive->playing());
  const std::int32_t paused_at = drive->position_lsn();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(drive->Resume(), DriveResult::kOk);
  ASSERT_TRUE(Turn(*audio, *drive, [&] { return !drive->playing(); })) << "the play ran out";
  // What the device holds at the end plays out before it closes.
  ASSERT_TRUE(Turn(*audio, *drive, [&] {
    const auto so_far = DiscFrames(testing_support::ReadRaw(raw));
    return !so_far.empty() && so_far.back() == 1300 * 588 - 1;
  })) << "the play's last frame was never heard";
  pulse_.EndRecording(recording);
  drive.reset();
  audio.reset();

  const auto heard = DiscFrames(testing_support::ReadRaw(raw));
  ASSERT_FALSE(heard.empty());
  EXPECT_LE(heard.front() - 1000 * 588, kStartUnheardFrames) << "from the play's first frame";
  EXPECT_EQ(heard.back(), 1300 * 588 - 1) << "the end was heard";
  // Every frame of the play was heard, in order, and at most what was
  // sounding at the pause twice.
  std::int64_t next = heard.front();
  std::int64_t repeated = 0;
  for (const std::int64_t f : heard) {
    ASSERT_LE(f, next) << "frame " << next << " was never heard";
    if (f < next) ++repeated;
    next = std::max(next, f + 1);
  }
  std::printf("%lld frames heard twice across the pause\n", static_cast<long long>(repeated));
  // The server's own count of what it played sets the step back: the stream
  // is corked and flushed, not left to play out what it held.
  // (A sink's own latency may be counted unheard, and play twice.) What the
  // server held, had it played out, would be 8192 frames and more.
  EXPECT_LT(repeated, 4096) << "what the server held was played out, then again";
  // The position ran on with the clock; the server's count at the pause may
  // be a little behind it on a busy machine.
  EXPECT_GE(paused_at, 1100 - 25) << "the paused position is what was heard";
}

// Two plays that run out, the second started while the end of the first is
// still on its way (repeat at the disc's end): both are heard to their last
// frame. PipeWire's PulseAudio service keeps back the last piece of a stream
// shorter than its graph's quantum unless the stream is drained.
template <typename Server>
void ExpectPlaysHeardToTheirLastFrame() {
  Server server;
  // Where a private server cannot run or takes no stream (a package build's
  // environment; PipeWire in a fresh minimal tree) pacat says so first.
  if (!server.Start()) GTEST_SKIP() << "a private sound server does not come up here";
  const std::string probe = "head -c 17640 /dev/zero | PULSE_SERVER=" + server.server() +
                            " pacat --raw --format=s16le --rate=44100 --channels=2 -d " + Server::kSink +
                            " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "the private sound server takes no stream from pacat here";
  testing_support::TempFolder folder("kestrel-server-end");
  const auto raw = folder.path() / "end.raw";
  const std::size_t recording = server.Record(raw);
  ::setenv("PULSE_SERVER", server.server().c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  RealClock clock;
  auto audio = AudioOut::Create(clock, std::nullopt);
  ::unsetenv("PULSE_SERVER");
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_EQ(audio->kind(), AudioOut::Kind::kDevice) << audio->note();
  auto drive = Drive::Create(clock, audio.get(), "disc", testing::TestOpener());
  // Sound frames as recorded (sector, frame); the float path may move
  // either by one.
  using Frame = std::pair<int, int>;
  const auto heard = [&raw] {
    const auto samples = testing_support::ReadRaw(raw);
    std::vector<Frame> frames;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
      if (samples[i] != 0 || samples[i + 1] != 0) frames.emplace_back(samples[i], samples[i + 1]);
    }
    return frames;
  };
  const auto near = [](Frame a, Frame b) {
    return std::abs(a.first - b.first) <= 1 && std::abs(a.second - b.second) <= 1;
  };
  const Frame first_end{1149, 587};
  const Frame second_end{2149, 587};
  ASSERT_EQ(drive->Play(1000, 150), DriveResult::kOk);
  ASSERT_TRUE(Turn(*audio, *drive, [&] { return !drive->playing(); })) << "the first play ran out";
  ASSERT_EQ(drive->Play(2000, 150), DriveResult::kOk);
  ASSERT_TRUE(Turn(*audio, *drive, [&] { return !drive->playing(); })) << "the second play ran out";
  Turn(
      *audio, *drive,
      [&] {
        const auto h = heard();
        return !h.empty() && near(h.back(), second_end);
      },
      std::chrono::seconds(10));
  server.EndRecording(recording);
  const auto frames = heard();
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](Frame f) { return near(f, first_end); }))
      << "the first play's last frame was never heard";
  EXPECT_TRUE(near(frames.back(), second_end))
      << "the last frame heard was frame " << frames.back().second << " of sector " << frames.back().first
      << ", not the second play's last (587 of 2149)";
}

TEST(SoundServerEnds, PlaysThatRunOutAreHeardToTheirLastFrameThroughPulseAudio) {
  if (!testing_support::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio and parec are not installed";
  ExpectPlaysHeardToTheirLastFrame<PrivatePulse>();
}

TEST(SoundServerEnds, PlaysThatRunOutAreHeardToTheirLastFrameThroughPipeWire) {
  if (!testing_support::PipeWireInstalled()) GTEST_SKIP() << "PipeWire, wireplumber or pipewire-pulse is missing";
  ExpectPlaysHeardToTheirLastFrame<PrivatePipeWire>();
}

}  // namespace
}  // namespace kestrel::platform
