// One request to the MusicBrainz web service (ws/2, through libmusicbrainz5):
// the releases that hold a disc id, with their media, tracks and artist
// credits. It blocks for as long as the network does: run it where it can be
// abandoned (see lookup_process.h).
#pragma once

#include <string>
#include <vector>

#include "platform/lookup/found_release.h"
#include "platform/lookup/service_address.h"

namespace kestrel::platform {

struct QueryAnswer {
  std::vector<FoundRelease> releases;
  std::string error;  // why there are none: "" when the service answered with releases
};

// The User-Agent the service asks of every client: the player and its version.
std::string LookupUserAgent();

QueryAnswer QueryReleases(const ServiceAddress& address, const std::string& disc_id);

}  // namespace kestrel::platform
