// Where each sector of a disc described by a cue sheet comes from: the TOC a
// pressed disc of that layout would have, and the runs of sectors that are
// file data or silence. Pure arithmetic over what the sheet and the files'
// sizes say, so every layout rule is testable without files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/discs/image_layout.h"

namespace kestrel::platform {

struct CueTrack {
  int file = 0;                     // index into the files' sizes
  std::int64_t index0 = -1;         // INDEX 00 in frames within the file, -1 when none in this file
  std::int64_t index1 = 0;          // INDEX 01 in frames within the file
  std::int64_t pregap_frames = 0;   // PREGAP: silence before the track, not in the file
  std::int64_t postgap_frames = 0;  // POSTGAP: silence after it, not in the file
  int sector_bytes = kSectorBytes;  // bytes a sector takes in the file (2048 for MODE1/2048 ...)
  bool audio = true;
};

// Tracks are numbered from `first_number` in the order given. A track whose
// INDEX 01 lies at or past the end of its file's data ends the disc there: a
// truncated image gives a shorter disc, and `notes` says so. False with
// `error` set for an impossible layout (a track starting before the one
// before it in the same file, no data at all, more than a CD can hold).
bool BuildCueLayout(std::span<const CueTrack> tracks, std::span<const std::int64_t> file_bytes, int first_number,
                    ImageLayout& layout, std::vector<std::string>& notes, std::string& error);

}  // namespace kestrel::platform
