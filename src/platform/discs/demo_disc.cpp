// The built-in demo disc: eight audio tracks synthesised on the fly, each a
// soft arpeggio over a chord of its own, so a listener hears the track change.
// The TOC is fixed, so the disc always has the same identity.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/discs/disc_source.h"

namespace kestrel::platform {
namespace {

constexpr int kSampleRate = 44100;
constexpr int kFramesPerSector = kSectorBytes / 4;
constexpr int kSectorsPerSecond = 75;

struct DemoTrack {
  int length_seconds;
  double root_hz;
  std::array<int, 3> chord;  // semitones above the root
  double beat_seconds;       // one arpeggio note per beat
  double pan;                // -1 left .. 1 right
};

// Lengths from 20 s to 3 min, in an order that is not sorted so a skip
// through the disc shows each length rule at work.
constexpr std::array<DemoTrack, 8> kTracks{{
    {20, 220.00, {0, 4, 7}, 0.50, -0.3},
    {45, 246.94, {0, 3, 7}, 0.60, 0.3},
    {180, 196.00, {0, 4, 9}, 0.75, 0.0},
    {30, 261.63, {0, 5, 9}, 0.40, -0.5},
    {95, 174.61, {0, 3, 8}, 0.90, 0.5},
    {62, 293.66, {0, 4, 7}, 0.33, -0.2},
    {150, 164.81, {0, 3, 7}, 1.20, 0.2},
    {110, 233.08, {0, 5, 10}, 0.66, 0.0},
}};

constexpr double kNoteLevel = 5000.0;
constexpr double kPadLevel = 1800.0;
constexpr double kFadeSeconds = 1.0;

Toc MakeToc() {
  Toc toc;
  toc.first_track = 1;
  toc.last_track = static_cast<int>(kTracks.size());
  std::int32_t lsn = 0;
  for (std::size_t i = 0; i < kTracks.size(); ++i) {
    toc.tracks.push_back(TocTrack{static_cast<int>(i) + 1, lsn, true});
    lsn += kTracks[i].length_seconds * kSectorsPerSecond;
  }
  toc.leadout_lsn = lsn;
  return toc;
}

class DemoDisc final : public DiscSource {
 public:
  DemoDisc() : toc_(MakeToc()) {
    for (std::size_t i = 0; i < sine_.size(); ++i) {
      sine_[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(sine_.size()));
    }
  }

  const Toc& toc() const override { return toc_; }
  std::string Describe() const override { return "demo"; }

  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    if (count <= 0) return true;
    const auto bytes = static_cast<std::size_t>(count) * kSectorBytes;
    if (out.size() < bytes) return false;
    std::memset(out.data(), 0, bytes);
    for (int s = 0; s < count; ++s) {
      const std::int32_t sector = lsn + s;
      const int track = TrackOf(sector);
      if (track < 0) continue;  // outside the program area: silence
      const std::int64_t first =
          static_cast<std::int64_t>(sector - toc_.tracks[static_cast<std::size_t>(track)].start_lsn) * kFramesPerSector;
      std::uint8_t* dst = out.data() + static_cast<std::size_t>(s) * kSectorBytes;
      for (int f = 0; f < kFramesPerSector; ++f) {
        double left = 0;
        double right = 0;
        Synthesise(kTracks[static_cast<std::size_t>(track)], first + f, left, right);
        Store(dst + f * 4, left);
        Store(dst + f * 4 + 2, right);
      }
    }
    return true;
  }

 private:
  int TrackOf(std::int32_t lsn) const {
    if (lsn < 0 || lsn >= toc_.leadout_lsn) return -1;
    int found = 0;
    for (std::size_t i = 0; i < toc_.tracks.size(); ++i) {
      if (toc_.tracks[i].start_lsn <= lsn) found = static_cast<int>(i);
    }
    return found;
  }

  double Sine(double cycles) const {
    const double phase = cycles - std::floor(cycles);
    return sine_[static_cast<std::size_t>(phase * static_cast<double>(sine_.size())) % sine_.size()];
  }

  // One stereo frame at `frame` frames into the track: a sustained root pad
  // and a decaying arpeggio note per beat, faded in and out at the edges.
  void Synthesise(const DemoTrack& t, std::int64_t frame, double& left, double& right) const {
    const double time = static_cast<double>(frame) / kSampleRate;
    const auto beat = static_cast<std::int64_t>(time / t.beat_seconds);
    const double in_beat = time - static_cast<double>(beat) * t.beat_seconds;
    const int semitone = t.chord[static_cast<std::size_t>(beat % 3)] + (beat % 6 >= 3 ? 12 : 0);
    const double note_hz = t.root_hz * std::pow(2.0, semitone / 12.0);
    const double envelope = std::min(1.0, in_beat / 0.01) * std::exp(-4.0 * in_beat / t.beat_seconds);
    const double note = kNoteLevel * envelope * (Sine(note_hz * time) + 0.25 * Sine(2 * note_hz * time));
    const double pad = kPadLevel * (Sine(t.root_hz / 2 * time) + Sine(t.root_hz * 1.5 * time) * 0.5);
    const double edge = std::min({1.0, time / 0.05, (t.length_seconds - time) / kFadeSeconds});
    const double mono = (note + pad) * std::max(0.0, edge);
    left = mono * (1.0 - std::max(0.0, t.pan));
    right = mono * (1.0 + std::min(0.0, t.pan));
  }

  static void Store(std::uint8_t* dst, double value) {
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(value, -32767.0, 32767.0)));
    const auto u = static_cast<std::uint16_t>(v);
    dst[0] = static_cast<std::uint8_t>(u & 0xFF);
    dst[1] = static_cast<std::uint8_t>(u >> 8);
  }

  Toc toc_;
  std::array<double, 4096> sine_{};
};

}  // namespace

std::unique_ptr<DiscSource> MakeDemoDisc() { return std::make_unique<DemoDisc>(); }

}  // namespace kestrel::platform
