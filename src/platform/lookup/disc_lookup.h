// Titles for a disc from the MusicBrainz web service, within a time bound.
//
// Sends the disc id (a hash of the table of contents) and the User-Agent
// "kestrel/<version> libmusicbrainz5/<version> neon/<version>", nothing else; at most one request a second for the
// lookup's lifetime (keep one per process). Every failure (no network, no
// answer in time, an error answer, an answer that cannot be read, no match)
// gives empty titles and one line on stderr saying why. The text is the
// service's, unchecked: it is made safe where titles are filed.
#pragma once

#include <chrono>
#include <optional>

#include "platform/discs/disc_source.h"
#include "platform/lookup/service_address.h"

namespace kestrel::platform {

struct LookupSettings {
  ServiceAddress address;
  std::chrono::milliseconds bound{5000};  // the whole lookup, the rate's wait included
};

class DiscLookup {
 public:
  explicit DiscLookup(LookupSettings settings) : settings_(std::move(settings)) {}

  // Blocks for at most the bound: call it where waiting is allowed (the
  // drive's worker), never on the program's thread.
  DiscTitles Lookup(const Toc& toc);

 private:
  LookupSettings settings_;
  std::optional<std::chrono::steady_clock::time_point> last_request_;
};

}  // namespace kestrel::platform
