// The titles a disc carries itself (a cue sheet's TITLE and PERFORMER lines,
// CD-Text), in UTF-8 as the disc gives them, not yet checked or cleaned:
// the drive reads them and the program files them for a disc seen for the
// first time. Empty text means the disc carries none.
#pragma once

#include <string>
#include <vector>

namespace kestrel::platform {

struct TrackTitles {
  int number = 0;  // the disc's own track number
  std::string title;
  std::string performer;
};

struct DiscTitles {
  std::string title;
  std::string performer;
  std::vector<TrackTitles> tracks;  // only tracks that carry any, by number

  bool empty() const { return title.empty() && performer.empty() && tracks.empty(); }
};

}  // namespace kestrel::platform
