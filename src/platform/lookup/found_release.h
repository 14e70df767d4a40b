// What the web service says of the releases that hold a disc id, as plain
// values: the query fills them, the choice reads them.
#pragma once

#include <string>
#include <vector>

namespace kestrel::platform {

struct FoundTrack {
  int position = 0;  // on its medium, from 1
  std::string title;
  std::string artist;  // the track's artist credit, joined as printed
  int length_ms = 0;   // 0 when unknown
};

struct FoundMedium {
  int position = 0;  // on its release, from 1
  std::vector<std::string> disc_ids;
  std::vector<FoundTrack> tracks;
};

struct FoundRelease {
  std::string id;
  std::string title;
  std::string artist;
  std::string date;  // "YYYY", "YYYY-MM" or "YYYY-MM-DD"; "" when unknown
  std::vector<FoundMedium> media;
};

}  // namespace kestrel::platform
