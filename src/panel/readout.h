// The readout's fields drawn from the player's state: track number, running
// time with its blinking colon, and the track's length.
#pragma once

#include "records/context.h"

namespace kestrel::panel {

// Every field at zero, for an empty or changing drive.
void DrawEmptyReadout(Context& ctx);
void RefreshReadout(Context& ctx);

}  // namespace kestrel::panel
