// What a cue sheet says that libcue does not tell us: each FILE line's type
// (MOTOROLA means big-endian raw samples), which FILE a track's INDEX 01
// really lies in (libcue assigns the wrong file when a FILE line comes between
// a TRACK and its INDEX 01, as in sheets with gaps appended to the previous
// file), and PREGAP, which libcue drops when the track also has an INDEX 00.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

struct CueTextTrack {
  int number = -1;                    // as the TRACK line gives it; -1 when it gives no number
  int line = 0;                       // the TRACK line, from 1
  std::string file;                   // the FILE in effect at INDEX 01 (at TRACK when it has none)
  bool motorola = false;              // that FILE line's type is MOTOROLA
  bool declared_raw = false;          // ... is BINARY or MOTOROLA
  bool index0_in_other_file = false;  // INDEX 00 lies in an earlier FILE than INDEX 01
  std::int64_t pregap_frames = 0;     // PREGAP: silence that is not in the file
};

// One entry per TRACK line, in order. Never fails: lines it does not know are
// skipped, and libcue judges whether the sheet is valid.
std::vector<CueTextTrack> ScanCueText(std::string_view text);

// "mm:ss:ff" as frames (75 a second), or -1 when it is not such a time.
std::int64_t ParseCueTime(std::string_view text);

}  // namespace kestrel::platform
