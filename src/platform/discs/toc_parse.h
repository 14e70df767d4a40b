// cdrdao's .toc text, read by us: the tracks and the pieces of audio, silence
// and data each is made of, in stereo frames (588 a sector). Pure text in,
// plain data out; opening the files it names is the source's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

struct TocPiece {
  bool silence = false;           // SILENCE, ZERO, PREGAP
  std::string file;               // FILE, AUDIOFILE, DATAFILE
  bool swap = false;              // SWAP: the raw samples are little-endian after all
  std::int64_t byte_offset = 0;   // #offset: bytes of the file before its samples
  std::int64_t start_frames = 0;  // where the piece begins in the file's samples
  std::int64_t frames = -1;       // its length; -1: to the end of the file
  std::int64_t bytes = -1;        // a data file's length in bytes, when given so
  int line = 0;
};

struct TocTextTrack {
  int line = 0;
  bool audio = true;
  int sector_bytes = 2352;        // bytes a sector takes in a data track's file
  std::int64_t start_frames = 0;  // START: index 1, from the track's beginning
  std::vector<TocPiece> pieces;
};

// False with `error` naming the line for text that is not a .toc a user or
// cdrdao would write. Keywords it does not use (CATALOG, ISRC, flags,
// CD_TEXT blocks, INDEX) are read past.
bool ParseTocText(std::string_view text, std::vector<TocTextTrack>& tracks, std::string& error);

}  // namespace kestrel::platform
