#include "platform/system/readout_due.h"

#include <algorithm>

namespace kestrel::platform {

namespace {

constexpr int kFramesPerSecond = 75;
constexpr int kLastLitFrame = 36;

// Steps until a counter that moves by `step` (+1 or -1) from `value` reaches one of the frames in `targets`.
int StepsUntil(int value, int step, std::initializer_list<int> targets) {
  int best = kFramesPerSecond;
  for (const int target : targets) {
    const int steps = ((target - value) * step % kFramesPerSecond + kFramesPerSecond) % kFramesPerSecond;
    best = std::min(best, steps == 0 ? kFramesPerSecond : steps);
  }
  return best;
}

int FrameOf(std::int32_t frames) { return ((frames % kFramesPerSecond) + kFramesPerSecond) % kFramesPerSecond; }

}  // namespace

int SectorsToNextReadoutChange(const Toc& toc, std::int32_t lsn) {
  // The disc time: a new second at frame 0.
  int sectors = StepsUntil(FrameOf(lsn), 1, {0});
  if (toc.tracks.empty()) return sectors;
  const TocTrack* track = &toc.tracks.front();
  for (const TocTrack& t : toc.tracks) {
    if (t.start_lsn <= lsn) track = &t;
    // The next track's number and time take over at its start.
    if (t.start_lsn > lsn) sectors = std::min(sectors, t.start_lsn - lsn);
  }
  if (lsn >= track->start_lsn) {
    // Counting up: the colon goes out at frame 37, a new second comes at frame 0.
    sectors = std::min(sectors, StepsUntil(FrameOf(lsn - track->start_lsn), 1, {kLastLitFrame + 1, 0}));
  } else {
    // Counting down: a new second when the frame wraps to 74, the colon lights at 36.
    sectors = std::min(sectors, StepsUntil(FrameOf(track->start_lsn - lsn), -1, {kFramesPerSecond - 1, kLastLitFrame}));
  }
  return sectors;
}

std::int64_t NextReadoutChangeMs(const Toc& toc, std::int32_t lsn, std::int64_t now_ms) {
  const int sectors = SectorsToNextReadoutChange(toc, lsn);
  return now_ms + (std::int64_t{sectors} * 1000 + kFramesPerSecond - 1) / kFramesPerSecond;
}

}  // namespace kestrel::platform
