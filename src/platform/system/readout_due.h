// When the panel's readout next changes while the drive plays: the running
// time shows whole seconds of the track (counting down in a first track's
// pregap) and the disc, and its colon is lit for frames 0 to 36 of each
// second; the next track's start changes the track shown. The host sleeps until then instead of asking all the time.
#pragma once

#include <cstdint>

#include "platform/discs/disc_source.h"

namespace kestrel::platform {

// Sectors from `lsn` to the next one at which the shown time or the colon changes (1 to 75).
int SectorsToNextReadoutChange(const Toc& toc, std::int32_t lsn);

// The clock time by which the heard position has certainly reached that
// sector: it moves on with time, and `lsn` may have only just begun. One wake
// a change, at most a 75th of a second after it.
std::int64_t NextReadoutChangeMs(const Toc& toc, std::int32_t lsn, std::int64_t now_ms);

}  // namespace kestrel::platform
