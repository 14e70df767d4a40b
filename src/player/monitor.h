// The playback monitor: one poll of the drive per pass of the main loop, and
// the Scan and Repeat labels.
#pragma once

#include "player/main_loop.h"
#include "records/context.h"

namespace kestrel::player {

void PollDrive(Context& ctx, LoopLocals& locals);

// The Scan and Repeat indicator labels in the panel's label font, lit or unlit.
void DrawScanLabel(Context& ctx, bool lit);
void DrawRepeatLabel(Context& ctx, bool lit);

}  // namespace kestrel::player
