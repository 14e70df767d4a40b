// The aligner on recordings whose faults are known: made here frame by
// frame, and played through a private PipeWire whose float path may move a
// sample by one.
#include "support/heard_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "support/private_pipewire.h"

namespace kestrel::testing_support {
namespace {

// A recording: silence, the disc's frames in the order given, silence; after
// the first frame, each sample from 16353 up moved by up to `jitter`, as a
// float path does (the bench's plays start where samples are exact).
std::vector<std::int16_t> Recording(const std::vector<std::int64_t>& frames, int jitter = 0) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> move(-jitter, jitter);
  std::vector<std::int16_t> samples(2 * 300, 0);
  for (const std::int64_t f : frames) {
    for (const std::int16_t v : PositionFrame(f)) {
      samples.push_back(
          f < 0 ? std::int16_t{0}
                : static_cast<std::int16_t>(v >= 16353 && samples.size() > 2 * 300 + 1 ? v + move(random) : v));
    }
  }
  samples.insert(samples.end(), 2 * 300, 0);
  return samples;
}

// Frames `from` to `to` (not included); -1 stands for a silent frame.
std::vector<std::int64_t> Frames(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> frames;
  for (std::int64_t f = from; f < to; ++f) frames.push_back(f);
  return frames;
}
std::vector<std::int64_t> operator+(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::int64_t> Silence(int n) { return std::vector<std::int64_t>(n, -1); }

Heard Align(const std::vector<std::int16_t>& samples, int tolerance) {
  Aligner aligner(tolerance);
  // Fed in uneven pieces, as a recording grows.
  for (std::size_t at = 0; at < samples.size() / 2;) {
    const std::size_t n = std::min<std::size_t>(997, samples.size() / 2 - at);
    aligner.Feed(samples.data() + 2 * at, n);
    at += n;
  }
  return aligner.heard();
}

TEST(Aligner, CountsEveryKnownFaultAndNothingElse) {
  constexpr std::int64_t kStep = kPositionStep;
  constexpr std::int64_t kFar = 15400 * kStep + 17;
  struct Case {
    const char* what;
    std::vector<std::int64_t> frames;
    int jitter, tolerance;
    std::int64_t breaks, silence, lost, repeated, late;
  };
  const Case cases[] = {
      {"whole", Frames(0, 3 * kStep), 0, 0, 0, 0, 0, 0, 0},
      {"whole, from inside the disc, across steps of the left channel", Frames(kStep - 5, 4 * kStep + 3), 0, 0, 0, 0, 0,
       0, 0},
      {"a gap of silence", Frames(0, 1000) + Silence(64) + Frames(1000, 2000), 0, 0, 1, 64, 0, 0, 64},
      {"music lost", Frames(0, 1000) + Frames(1300, 2000), 0, 0, 1, 0, 300, 0, -300},
      {"one frame lost", Frames(0, 1000) + Frames(1001, 2000), 0, 0, 1, 0, 1, 0, -1},
      {"one frame lost at a step of the left channel", Frames(0, kStep) + Frames(kStep + 1, kStep + 500), 0, 0, 1, 0, 1,
       0, -1},
      {"music heard twice", Frames(0, 1000) + Frames(900, 2000), 0, 0, 1, 0, 0, 100, 100},
      {"silence, then music lost", Frames(0, 1000) + Silence(10) + Frames(1500, 2000), 0, 0, 1, 10, 500, 0, -490},
      {"three faults", Frames(0, 500) + Silence(5) + Frames(500, 900) + Frames(950, 1200) + Frames(1100, 1300), 0, 0, 3,
       5, 50, 100, 55},
      // Past 43 minutes, where the left channel is 16353 and more.
      {"a float path, whole", Frames(kFar, kFar + 3 * kStep), 1, 1, 0, 0, 0, 0, 0},
      {"a float path, one frame lost", Frames(kFar, kFar + 2 * kStep) + Frames(kFar + 2 * kStep + 1, kFar + 3 * kStep),
       1, 1, 1, 0, 1, 0, -1},
      {"a float path, a gap of silence", Frames(kFar, kFar + 1000) + Silence(3) + Frames(kFar + 1000, kFar + 2000), 1,
       1, 1, 3, 0, 0, 3},
      {"a float path, music lost", Frames(kFar, kFar + 1000) + Frames(kFar + 4000, kFar + 12000), 1, 1, 1, 0, 3000, 0,
       -3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Heard h = Align(Recording(c.frames, c.jitter), c.tolerance);
    ASSERT_TRUE(h.any);
    EXPECT_EQ(h.first_at, 300);
    EXPECT_EQ(h.first_frame, c.frames.front());
    EXPECT_EQ(h.last_frame, c.frames.back());
    EXPECT_EQ(h.breaks, c.breaks);
    EXPECT_EQ(h.silence_inserted, c.silence);
    EXPECT_EQ(h.music_lost, c.lost);
    EXPECT_EQ(h.repeated, c.repeated);
    EXPECT_EQ(h.late(), c.late);
  }
}

TEST(Aligner, AnExactAlignerSeesTheFloatPathsMovesAsBreaks) {
  const Heard h = Align(Recording(Frames(15400 * kPositionStep, 15400 * kPositionStep + 2000), 1), 0);
  EXPECT_GT(h.breaks, 0);
}

TEST(Aligner, NoiseIsNotMusic) {
  std::vector<std::int16_t> samples(2 * 100, 0);
  for (int i = 0; i < 100; ++i) samples.insert(samples.end(), {-5000, 31000});
  Aligner aligner;
  aligner.Feed(samples.data(), samples.size() / 2);
  EXPECT_FALSE(aligner.heard().any);
}

TEST(WritePositionImage, HoldsTheFramesAndTracksOnWholeSectors) {
  TempFolder folder("kestrel-position");
  const auto cue = WritePositionImage(folder.path(), "disc", 588 * 30, 3);
  Aligner aligner;
  EXPECT_EQ(FeedFile(aligner, folder.path() / "disc.wav", 44), 44u + 588 * 30 * 4);
  EXPECT_EQ(aligner.heard().first_frame, 0);
  EXPECT_EQ(aligner.heard().last_frame, 588 * 30 - 1);
  EXPECT_EQ(aligner.heard().breaks, 0);
  EXPECT_NE(ReadBytes(cue).find("TRACK 03 AUDIO\r\n    INDEX 01 00:00:20"), std::string::npos) << ReadBytes(cue);
}

// A recording with a cut of its own through a real PipeWire: the tolerant
// aligner finds exactly that cut.
TEST(Aligner, FindsAKnownCutThroughPipeWire) {
  if (!PipeWireInstalled() || std::system("command -v pacat >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "PipeWire, wireplumber, pipewire-pulse or pacat is not installed";
  // Where a private PipeWire cannot run (a package build's environment; a
  // fresh minimal tree, where pacat's stream timed out) the aligner is still
  // tested on the made recordings above.
  PrivatePipeWire pipewire;
  if (!pipewire.Start()) GTEST_SKIP() << "a private PipeWire does not come up here";
  TempFolder folder("kestrel-cut");
  // Two seconds from 45 minutes into a disc (left channel above 16353), with
  // 2000 frames cut out.
  const std::int64_t from = 45 * 60 * 44100;
  const auto frames = Frames(from, from + 44100) + Frames(from + 46100, from + 90200);
  const auto samples = Recording(frames);
  {
    std::ofstream out(folder.path() / "cut.raw", std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  }
  const auto raw = folder.path() / "heard.raw";
  const std::size_t recording = pipewire.Record(raw);
  const std::string play = "PULSE_SERVER=" + pipewire.server() +
                           " pacat --raw --format=s16le --rate=44100 --channels=2 -d " + PrivatePipeWire::kSink + " '" +
                           (folder.path() / "cut.raw").string() + "'";
  if (std::system(play.c_str()) != 0) {
    pipewire.EndRecording(recording);
    GTEST_SKIP() << "the private PipeWire takes no stream here";
  }
  // pacat returns once the server has it all; the sink plays it out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Aligner aligner(1);
  std::uintmax_t offset = 0;
  while (std::chrono::steady_clock::now() < until && aligner.heard().last_frame != frames.back()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    offset = FeedFile(aligner, raw, offset);
  }
  pipewire.EndRecording(recording);
  const Heard h = aligner.heard();
  ASSERT_TRUE(h.any);
  EXPECT_EQ(h.last_frame, frames.back());
  EXPECT_EQ(h.breaks, 1);
  EXPECT_EQ(h.music_lost, 2000);
  EXPECT_EQ(h.silence_inserted, 0);
  EXPECT_EQ(h.repeated, 0);
  Aligner exact;
  FeedFile(exact, raw, 0);
  std::printf("an exact aligner counts %lld breaks in the same recording\n",
              static_cast<long long>(exact.heard().breaks));
}

}  // namespace
}  // namespace kestrel::testing_support
