// Sound that carries its own position, and what a recording of it shows.
// Frame f of a position image holds left = 1000 + f / 7500 and
// right = 1000 + 2 * (f % 7500): never silence, every value of the right
// channel below 16353 (where a float path through a sound server stays
// exact), and a slip of one frame moves it by 2, past a tolerance of 1.
// The aligner follows a recording of it frame by frame and counts where
// it stops following the disc: silence inserted, music lost, music repeated.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrel::testing_support {

constexpr std::int64_t kPositionStep = 7500;
constexpr std::int64_t kFramesPerSecond = 44100;

inline std::array<std::int16_t, 2> PositionFrame(std::int64_t f) {
  return {static_cast<std::int16_t>(1000 + f / kPositionStep),
          static_cast<std::int16_t>(1000 + 2 * (f % kPositionStep))};
}

// The longest image whose left channel still fits a sample: over 90 minutes.
constexpr std::int64_t kMaxPositionFrames = (32767 - 1000) * kPositionStep;

// `name`.wav and `name`.cue in `folder`: `frames` frames of position sound
// cut into `tracks` tracks of equal length. The cue's path.
inline std::filesystem::path WritePositionImage(const std::filesystem::path& folder, const std::string& name,
                                                std::int64_t frames, int tracks) {
  std::ofstream wav(folder / (name + ".wav"), std::ios::binary);
  auto u32 = [&](std::uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    wav.write(b, 4);
  };
  auto u16 = [&](std::uint16_t v) {
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    wav.write(b, 2);
  };
  const auto bytes = static_cast<std::uint32_t>(frames * 4);
  wav.write("RIFF", 4);
  u32(36 + bytes);
  wav.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  wav.write("data", 4);
  u32(bytes);
  std::vector<char> chunk;
  for (std::int64_t f = 0; f < frames; ++f) {
    for (const std::int16_t v : PositionFrame(f)) {
      chunk.push_back(static_cast<char>(v & 0xff));
      chunk.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    if (chunk.size() >= (1u << 20) || f + 1 == frames) {
      wav.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  // Tracks start on whole sectors (588 frames).
  const std::int64_t sectors_per_track = frames / 588 / tracks;
  std::ofstream cue(folder / (name + ".cue"));
  cue << "FILE \"" << name << ".wav\" WAVE\r\n";
  for (int t = 0; t < tracks; ++t) {
    const std::int64_t s = t * sectors_per_track;
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\r\n    INDEX 01 %02d:%02d:%02d\r\n", t + 1,
                  static_cast<int>(s / 75 / 60), static_cast<int>(s / 75 % 60), static_cast<int>(s % 75));
    cue << line;
  }
  return folder / (name + ".cue");
}

// What was heard, in frames; `*_at` are places in the recording.
struct Heard {
  bool any = false;
  std::int64_t first_frame = 0, last_frame = 0;
  std::int64_t first_at = 0, last_at = 0;
  std::int64_t breaks = 0;            // places where the sound stopped following the disc
  std::int64_t silence_inserted = 0;  // silent or foreign frames between two frames of music
  std::int64_t music_lost = 0;        // frames skipped over
  std::int64_t repeated = 0;          // frames heard again
  std::int64_t recorded = 0;          // frames of the recording seen

  // How much longer the music took than the disc holds between the first and
  // last frame heard.
  std::int64_t late() const { return (last_at - first_at) - (last_frame - first_frame); }
};

// Follows a recording fed in pieces. `tolerance` is how far a sample may be
// from the disc's and still count as that frame (0 for an exact path).
class Aligner {
 public:
  explicit Aligner(int tolerance = 0) : tolerance_(tolerance) {}

  void Feed(const std::int16_t* interleaved, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i, ++heard_.recorded) Take(interleaved[2 * i], interleaved[2 * i + 1]);
  }
  const Heard& heard() const { return heard_; }

 private:
  bool Near(int a, int b) const { return std::abs(a - b) <= tolerance_; }

  // The disc frame these samples name, or -1 when they name none. Within the
  // tolerance the left channel may name a step before or after: the one
  // nearest the frame due is taken, right for any jump under half a step
  // (85 ms); the first frame heard is taken as it reads.
  std::int64_t Decode(int left, int right) const {
    const std::int64_t low = right - 1000;
    if (left - 1000 < 0 || low < 0 || low > 2 * (kPositionStep - 1) + tolerance_) return -1;
    const std::int64_t within = (low + 1) / 2;
    std::int64_t best = (left - 1000) * kPositionStep + within;
    for (int d = -tolerance_; heard_.any && d <= tolerance_; ++d) {
      const std::int64_t f = (left + d - 1000) * kPositionStep + within;
      if (left + d >= 1000 && std::abs(f - expected_) < std::abs(best - expected_)) best = f;
    }
    return best;
  }

  bool Matches(std::int64_t f, int left, int right) const {
    const auto want = PositionFrame(f);
    return Near(left, want[0]) && Near(right, want[1]);
  }

  void Take(int left, int right) {
    const bool silent = Near(left, 0) && Near(right, 0);
    if (!silent && heard_.any && Matches(expected_, left, right)) {
      Follow(expected_);
      return;
    }
    const std::int64_t f = silent ? -1 : Decode(left, right);
    if (f < 0) {
      if (heard_.any) ++pending_;  // silence or noise; counted once music follows
      return;
    }
    if (heard_.any) {
      if (f != expected_) Jump(expected_, f);
    } else {
      heard_.any = true;
      heard_.first_frame = f;
      heard_.first_at = heard_.recorded;
    }
    Follow(f);
  }

  void Jump(std::int64_t from, std::int64_t to) {
    ++heard_.breaks;
    if (to > from) heard_.music_lost += to - from;
    if (to < from) heard_.repeated += from - to;
  }
  void Follow(std::int64_t f) {
    if (pending_ > 0 && f == expected_) ++heard_.breaks;
    heard_.silence_inserted += pending_;
    pending_ = 0;
    heard_.last_frame = f;
    heard_.last_at = heard_.recorded;
    expected_ = f + 1;
  }

  int tolerance_;
  Heard heard_;
  std::int64_t expected_ = 0;
  std::int64_t pending_ = 0;
};

// Feeds what `raw` (S16LE stereo) holds past `offset` bytes; the new offset.
inline std::uintmax_t FeedFile(Aligner& aligner, const std::filesystem::path& raw, std::uintmax_t offset) {
  std::ifstream in(raw, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> bytes(1 << 20);
  std::vector<std::int16_t> samples;
  while (in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.gcount() > 0) {
    const auto whole = static_cast<std::size_t>(in.gcount()) / 4 * 4;
    samples.resize(whole / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    aligner.Feed(samples.data(), samples.size() / 2);
    offset += whole;
    if (whole != static_cast<std::size_t>(in.gcount())) break;  // a frame still being written
  }
  return offset;
}

}  // namespace kestrel::testing_support
