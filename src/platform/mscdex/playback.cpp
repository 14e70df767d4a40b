#include "platform/mscdex/playback.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace kestrel::platform {

void Playback::ResetLocked(PlayState state, std::int32_t lsn) {
  ++generation_;
  state_ = state;
  ring_.Clear();
  current_frame_ = kFramesPerSector;
  first_read_ = true;
  refill_asked_ = false;
  skip_frames_ = 0;
  handed_any_ = false;
  start_frame_ = std::int64_t{lsn} * kFramesPerSector;
  heard_lsn_ = lsn;
  moving_ = false;
}

void Playback::Start(DiscSource* source, std::int32_t start_lsn, std::int32_t end_lsn) {
  std::lock_guard lock(mutex_);
  ResetLocked(PlayState::kPlaying, start_lsn);
  source_ = source;
  next_read_ = start_lsn;
  end_ = std::max(start_lsn, end_lsn);
}

void Playback::Pause() {
  std::lock_guard lock(mutex_);
  if (state_ != PlayState::kPlaying) return;
  state_ = PlayState::kPaused;
  heard_lsn_ = PositionLocked();
  moving_ = false;
}

std::int32_t Playback::position_lsn() const {
  std::lock_guard lock(mutex_);
  return PositionLocked();
}

std::int32_t Playback::PositionLocked() const {
  if (!moving_) return heard_lsn_;
  // What the listener hears moves on between pulls, up to the next pull's worth.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - pulled_at_);
  const std::int64_t on = std::min(static_cast<std::int64_t>(output_step_frames_) - 1,
                                   std::max<std::int64_t>(0, elapsed.count()) * kCdSampleRate / 1'000'000);
  return static_cast<std::int32_t>((pulled_heard_frame_ + on) / kFramesPerSector);
}

void Playback::SetOutputLatency(std::size_t frames, std::size_t step_frames) {
  std::lock_guard lock(mutex_);
  latency_frames_ = frames;
  output_step_frames_ = step_frames;
  if (step_frames == 0) moving_ = false;
}

bool Playback::Resume() {
  std::lock_guard lock(mutex_);
  if (state_ != PlayState::kPaused) return false;
  state_ = PlayState::kPlaying;
  return true;
}

void Playback::StopAt(std::int32_t lsn) {
  std::lock_guard lock(mutex_);
  ResetLocked(PlayState::kStopped, lsn);
  next_read_ = end_ = lsn;
}

void Playback::Release() {
  std::lock_guard lock(mutex_);
  ResetLocked(PlayState::kStopped, 0);
  source_ = nullptr;
  next_read_ = end_ = 0;
}

std::int64_t Playback::HandedOutLocked() const {
  if (!handed_any_) return start_frame_;
  return std::int64_t{current_.lsn} * kFramesPerSector + current_frame_;
}

void Playback::Unhear(std::size_t frames) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == PlayState::kStopped || source_ == nullptr) return;
    const std::int64_t target = std::max(start_frame_, HandedOutLocked() - static_cast<std::int64_t>(frames));
    const PlayState state = state_;
    const std::int32_t end = end_;
    ResetLocked(state, static_cast<std::int32_t>(target / kFramesPerSector));
    start_frame_ = target;
    skip_frames_ = static_cast<int>(target % kFramesPerSector);
    next_read_ = static_cast<std::int32_t>(target / kFramesPerSector);
    end_ = end;
    if (inline_reads_ || !refill_wanted_) return;
    refill_asked_ = true;
  }
  refill_wanted_();
}

PlayState Playback::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool Playback::TakeRefillLocked() {
  if (refill_asked_ || inline_reads_ || !refill_wanted_ || next_read_ >= end_) return false;
  if (ring_.size() > ring_.capacity() / 2) return false;
  refill_asked_ = true;
  return true;
}

bool Playback::ReadAhead() {
  std::unique_lock lock(mutex_);
  // Whatever this call finds, the next fall of the ring asks again.
  refill_asked_ = false;
  if (state_ == PlayState::kStopped || source_ == nullptr || next_read_ >= end_) return false;
  const int limit = first_read_ ? kFirstReadSectors : kMaxReadSectors;
  const int count = std::min(limit, end_ - next_read_);
  if (ring_.free() < static_cast<std::size_t>(count)) return false;
  DiscSource* source = source_;
  const std::uint64_t generation = generation_;
  const std::int32_t lsn = next_read_;
  lock.unlock();

  // The read runs unlocked: on a drive it can take a while. A sector the
  // source cannot read plays as silence, so time on the disc keeps going.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kSectorBytes, 0);
  if (!source->ReadAudio(lsn, count, bytes)) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});

  lock.lock();
  if (generation != generation_) return true;  // the range changed meanwhile
  for (int i = 0; i < count; ++i) {
    ring_.Push(lsn + i,
               std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(i) * kSectorBytes, kSectorBytes));
  }
  next_read_ = lsn + count;
  first_read_ = false;
  return true;
}

std::size_t Playback::Pull(std::span<std::int16_t> stereo) {
  const std::size_t wanted = stereo.size() / 2;
  std::size_t filled = 0;
  std::unique_lock lock(mutex_);
  // A play's first pull waits until it can be filled whole: music that ran
  // short at once would be heard with a break; a late start is not.
  if (!handed_any_ && !inline_reads_ && state_ == PlayState::kPlaying && next_read_ < end_ &&
      ring_.size() < ring_.capacity() &&
      ring_.size() * kFramesPerSector < wanted + static_cast<std::size_t>(skip_frames_)) {
    const bool refill = TakeRefillLocked();
    lock.unlock();
    if (refill) refill_wanted_();
    return 0;
  }
  while (filled < wanted && state_ == PlayState::kPlaying) {
    if (current_frame_ < kFramesPerSector) {
      const auto take = std::min(wanted - filled, static_cast<std::size_t>(kFramesPerSector - current_frame_));
      const std::uint8_t* src = current_.bytes.data() + current_frame_ * 4;
      for (std::size_t i = 0; i < take * 2; ++i) {
        stereo[filled * 2 + i] = static_cast<std::int16_t>(src[i * 2] | (src[i * 2 + 1] << 8));
      }
      filled += take;
      current_frame_ += static_cast<int>(take);
      handed_any_ = true;
      continue;
    }
    if (ring_.Pop(current_)) {
      current_frame_ = std::exchange(skip_frames_, 0);
      continue;
    }
    if (next_read_ >= end_) {
      state_ = PlayState::kStopped;  // the range has played out
      break;
    }
    if (!inline_reads_) break;  // the read-ahead is behind: silence for now
    lock.unlock();
    const bool read = ReadAhead();
    lock.lock();
    if (!read) break;
  }
  // The last frame of the range is out: the play is over now, not at the
  // next pull.
  if (state_ == PlayState::kPlaying && current_frame_ >= kFramesPerSector && ring_.empty() && next_read_ >= end_) {
    state_ = PlayState::kStopped;
  }
  if (state_ == PlayState::kStopped && handed_any_) {
    heard_lsn_ = current_.lsn;
    moving_ = false;
  } else if (filled > 0) {
    // What is heard lags what is handed out by what the output holds.
    pulled_heard_frame_ = std::max(start_frame_, HandedOutLocked() - 1 - static_cast<std::int64_t>(latency_frames_));
    heard_lsn_ = static_cast<std::int32_t>(pulled_heard_frame_ / kFramesPerSector);
    moving_ = output_step_frames_ > 0 && state_ == PlayState::kPlaying;
    if (moving_) pulled_at_ = std::chrono::steady_clock::now();
  }
  const bool refill = state_ == PlayState::kPlaying && TakeRefillLocked();
  lock.unlock();
  if (refill) refill_wanted_();
  return filled;
}

}  // namespace kestrel::platform
