// Where each sector of a disc described by a cue sheet comes from: the TOC a
// pressed disc of that layout would have, and the runs of sectors that are
// file data or silence. Pure arithmetic over what the sheet and the files'
// sizes say, so every layout rule is testable without files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/mscdex/disc_source.h"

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

struct CueSegment {
  std::int32_t lsn = 0;
  std::int32_t sectors = 0;
  int file = -1;  // -1: silence
  std::int64_t byte_offset = 0;
  int sector_bytes = kSectorBytes;
  bool audio = true;
};

struct CueLayout {
  Toc toc;
  std::vector<CueSegment> segments;  // in LSN order, back to back from LSN 0 to the lead-out
};

// Tracks are numbered from 1 in the order given. A track whose INDEX 01 lies
// at or past the end of its file's data ends the disc there: a truncated
// image gives a shorter disc. False with `error` set for an impossible layout
// (a track starting before the one before it in the same file, no data at
// all, a disc too long to address).
bool BuildCueLayout(std::span<const CueTrack> tracks, std::span<const std::int64_t> file_bytes, CueLayout& layout,
                    std::string& error);

}  // namespace kestrel::platform
