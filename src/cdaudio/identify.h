// Turns the disc's table of contents into its DiscId and track table, then
// looks its titles up in the catalogue.
#pragma once

#include "records/context.h"

namespace kestrel::cdaudio {

// True when the disc has at least one track within the track table.
bool IdentifyDisc(Context& ctx);

}  // namespace kestrel::cdaudio
