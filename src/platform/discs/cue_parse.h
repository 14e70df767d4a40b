// libcue, wrapped once: what it reads from a cue sheet's text, as plain data.
// The parse runs in a short-lived child process with a time limit: libcue
// leaks its half-built sheet on every syntax error, prints its complaints to
// stderr by itself and keeps global parser state, and none of that may reach
// the player. The child's answer comes back through a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::platform {

struct CueParsedTrack {
  std::string file;             // the FILE as libcue assigns it
  std::int64_t start = 0;       // INDEX 01, frames within the file
  std::int64_t index0 = -1;     // INDEX 00, or -1
  std::int64_t zero_pre = -1;   // libcue's pregap (see the host library notes)
  std::int64_t zero_post = -1;  // POSTGAP, or -1
  int mode = 0;                 // libcue's TrackMode
  bool audio = true;
  std::string title;      // the track's TITLE, "" when none
  std::string performer;  // the track's PERFORMER
};

struct CueParsedSheet {
  std::string title;  // the disc's TITLE and PERFORMER, "" when none
  std::string performer;
  std::vector<CueParsedTrack> tracks;
};

// False when libcue refuses the text, dies or runs out of time; `complaint`
// then says what libcue printed or what happened. `text` holds no NUL byte.
bool ParseCueSheet(const std::string& text, CueParsedSheet& sheet, std::string& complaint);

// The same parse in this process: the child's half, and the fuzz target's
// (which suppresses libcue's leaks instead). Not thread-safe; libcue's
// complaints go to stderr.
bool ParseCueSheetHere(const std::string& text, CueParsedSheet& sheet);

}  // namespace kestrel::platform
