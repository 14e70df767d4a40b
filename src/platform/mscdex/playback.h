// The drive's audio path: a play range read ahead from the disc source into a
// ring of LSN-tagged sectors, drained by the audio output. The position is the
// sector of the last frame handed to the output less what the output holds
// unheard, so it follows what is heard.
//
// Threads: the transport calls come from the program's thread, ReadAhead from
// the drive's worker, Pull from the audio output. With `inline_reads` (a
// virtual clock, one thread) Pull reads the source itself when the ring runs
// dry.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/audio/audio_feed.h"
#include "platform/audio/sector_ring.h"
#include "platform/discs/disc_source.h"

namespace kestrel::platform {

enum class PlayState { kStopped, kPlaying, kPaused };

class Playback final : public AudioFeed {
 public:
  // Three seconds: a read that stalls for two (a slow drive, a retry) is not heard.
  static constexpr std::size_t kRingSectors = 225;
  static constexpr int kMaxReadSectors = 25;  // one MMC read on a drive
  // A quick start after PLAY that still fills a sound device's first
  // period (2048 frames) and a sound server's first request (4096) whole.
  static constexpr int kFirstReadSectors = 8;

  explicit Playback(bool inline_reads) : inline_reads_(inline_reads), ring_(kRingSectors) {}

  // Plays [start_lsn, end_lsn) of `source`, which must stay alive until the
  // next Start or Stop.
  void Start(DiscSource* source, std::int32_t start_lsn, std::int32_t end_lsn);
  void Pause();
  // False when nothing is paused.
  bool Resume();
  // Ends any play and forgets the resume point; the head rests at `lsn`.
  void StopAt(std::int32_t lsn);
  // Ends any play and forgets the source (the disc is going).
  void Release();

  // Called from Pull, unlocked, when the ring has fallen to half or run dry
  // and no refill was asked since the last read: the read-ahead's wake-up, so
  // that nothing has to look at the ring on a tick. Set before playing.
  void SetRefillWanted(std::function<void()> wanted) { refill_wanted_ = std::move(wanted); }

  PlayState state() const;
  std::int32_t position_lsn() const;

  // Reads the next sectors of the range when the ring has room; true when it
  // read something. Runs where the source may be called.
  bool ReadAhead();

  std::size_t Pull(std::span<std::int16_t> stereo) override;
  void SetOutputLatency(std::size_t frames, std::size_t step_frames) override;
  // Steps back at most to the start of the play; the read-ahead reads again.
  void Unhear(std::size_t frames) override;
  bool Paused() const override { return state() == PlayState::kPaused; }
  bool Playing() const override { return state() == PlayState::kPlaying; }

 private:
  void ResetLocked(PlayState state, std::int32_t lsn);
  // The frame after the last one handed out, counted from the disc's start.
  std::int64_t HandedOutLocked() const;
  std::int32_t PositionLocked() const;
  // Whether Pull should ask for a refill now; marks it asked.
  bool TakeRefillLocked();

  const bool inline_reads_;
  mutable std::mutex mutex_;
  PlayState state_ = PlayState::kStopped;
  DiscSource* source_ = nullptr;
  std::uint64_t generation_ = 0;  // bumped whenever the range changes
  std::int32_t next_read_ = 0;
  std::int32_t end_ = 0;
  bool first_read_ = true;
  bool refill_asked_ = false;
  std::function<void()> refill_wanted_;
  SectorRing ring_;
  TaggedSector current_{};
  int current_frame_ = kFramesPerSector;  // frames of current_ already handed out
  std::int64_t start_frame_ = 0;          // where the play (or its step back) began
  bool handed_any_ = false;               // of this play (or since its step back)
  int skip_frames_ = 0;                   // of the next sector popped: a step back's place in it
  std::int32_t heard_lsn_ = 0;            // as of the last pull, or where the play rests
  std::size_t latency_frames_ = 0;
  std::size_t output_step_frames_ = 0;
  // While a real-time output plays: the frame heard at its last pull, and when.
  bool moving_ = false;
  std::int64_t pulled_heard_frame_ = 0;
  std::chrono::steady_clock::time_point pulled_at_{};
};

}  // namespace kestrel::platform
