#include "platform/mscdex/playback.h"

#include <algorithm>
#include <vector>

namespace kestrel::platform {

void Playback::ResetLocked(PlayState state, std::int32_t lsn) {
  ++generation_;
  state_ = state;
  ring_.Clear();
  current_frame_ = kFramesPerSector;
  first_read_ = true;
  heard_lsn_.store(lsn, std::memory_order_release);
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
  if (state_ == PlayState::kPlaying) state_ = PlayState::kPaused;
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

PlayState Playback::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool Playback::ReadAhead() {
  std::unique_lock lock(mutex_);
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
  while (filled < wanted && state_ == PlayState::kPlaying) {
    if (current_frame_ < kFramesPerSector) {
      const auto take = std::min(wanted - filled, static_cast<std::size_t>(kFramesPerSector - current_frame_));
      const std::uint8_t* src = current_.bytes.data() + current_frame_ * 4;
      for (std::size_t i = 0; i < take * 2; ++i) {
        stereo[filled * 2 + i] = static_cast<std::int16_t>(src[i * 2] | (src[i * 2 + 1] << 8));
      }
      filled += take;
      current_frame_ += static_cast<int>(take);
      heard_lsn_.store(current_.lsn, std::memory_order_release);
      continue;
    }
    if (ring_.Pop(current_)) {
      current_frame_ = 0;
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
  return filled;
}

}  // namespace kestrel::platform
