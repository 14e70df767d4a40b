// The playback monitor: one poll of the drive per pass of the main loop, and
// the readout drawing.
#pragma once

#include "player/context.h"
#include "player/main_loop.h"

namespace kestrel::player {

void PollDrive(Context& ctx, LoopLocals& locals);
void RefreshReadout(Context& ctx);

}  // namespace kestrel::player
