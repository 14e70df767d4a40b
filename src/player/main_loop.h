// The player while the panel is on screen: mouse, keyboard, drive monitor,
// and the panel's controls acting on release.
#pragma once

#include <cstdint>

#include "records/context.h"

namespace kestrel::player {

// The locals of one run of the main loop that the drive monitor shares.
struct LoopLocals {
  std::int16_t pendingAction = 0;
  std::int16_t lastShownTrack = 1;
  std::uint8_t noDiskShown = 0;
  // The wait for the drive's ready answer after the tray closed on a disc:
  // asked once per pass so the loop never blocks, given up after
  // kReadyWaitLimitMs (the disc then counts as absent).
  std::uint8_t awaitingReady = 0;
  std::int64_t readyWaitStartMs = 0;
};

inline constexpr std::int64_t kReadyWaitLimitMs = 30000;

void RunMainLoop(Context& ctx);

// One pass's parts, used by the loop: the key waiting in the buffer (one per
// pass), and a left click at PlayerState.mouseX/mouseY in panel coordinates.
void HandleKey(Context& ctx, LoopLocals& locals);
void HandleClick(Context& ctx, LoopLocals& locals);

}  // namespace kestrel::player
