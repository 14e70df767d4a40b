// The playback monitor: one poll of the drive per pass of the main loop, and
// the readout drawing.
#pragma once

#include "player/context.h"
#include "player/main_loop.h"

namespace kestrel::player {

void PollDrive(Context& ctx, LoopLocals& locals);
void RefreshReadout(Context& ctx);

// The Scan and Repeat indicator labels in the panel's label font, lit or unlit.
void DrawScanLabel(Context& ctx, bool lit);
void DrawRepeatLabel(Context& ctx, bool lit);

}  // namespace kestrel::player
