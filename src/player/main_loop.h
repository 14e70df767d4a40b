// The player while the panel is on screen: mouse, keyboard, drive monitor,
// and the panel's controls acting on release.
#pragma once

#include <cstdint>

#include "player/context.h"

namespace kestrel::player {

// The locals of one run of the main loop that the drive monitor shares.
struct LoopLocals {
  std::int16_t pendingAction = 0;
  std::int16_t lastShownTrack = 1;
  std::uint8_t noDiskShown = 0;
};

void RunMainLoop(Context& ctx);

}  // namespace kestrel::player
