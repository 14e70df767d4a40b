// What an audio output pulls its samples from: the drive's stream of CD-DA
// sectors. The output calls Pull from its own thread (the SDL callback, a
// pacing thread) or, with a virtual clock, from the thread that advances it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrel::platform {

inline constexpr int kCdSampleRate = 44100;
inline constexpr int kFramesPerSector = 588;  // stereo frames in one 2352-byte sector

class AudioFeed {
 public:
  virtual ~AudioFeed() = default;
  // Fills the front of `stereo` (interleaved left/right) with the next frames
  // of the stream and returns how many frames it filled; fewer than asked
  // when the stream is stopped, paused, finished or has run dry.
  virtual std::size_t Pull(std::span<std::int16_t> stereo) = 0;
  // The output holds up to this many frames handed out but not yet heard (its
  // device and the sound server behind it): the position the stream reports
  // while it plays stays that far behind what it handed out. A real-time
  // output (a sound device) that pulls `step_frames` at a time says so: the
  // position then moves on with the clock between its pulls, not in steps.
  virtual void SetOutputLatency(std::size_t /*frames*/, std::size_t /*step_frames*/) {}
  // The last `frames` handed out were never heard (a device closed at a
  // pause, or lost): the stream steps back to play them again.
  virtual void Unhear(std::size_t /*frames*/) {}
  // Whether the stream is paused, keeping a point to resume from.
  virtual bool Paused() const { return false; }
  // Whether the stream has more to give this play (it may be behind).
  virtual bool Playing() const { return false; }
};

}  // namespace kestrel::platform
