// The MusicBrainz disc id of a table of contents, through libdiscid: a hash of
// the first and last audio track, their offsets and the lead-out, in sectors
// counted with the 150 of the lead-in.
#pragma once

#include <string>

#include "platform/discs/disc_source.h"

namespace kestrel::platform {

// "" when the table is no disc libdiscid accepts (no track, tracks out of
// order, a lead-out before a track).
std::string MusicBrainzDiscId(const Toc& toc);

}  // namespace kestrel::platform
