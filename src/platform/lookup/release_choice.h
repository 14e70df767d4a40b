// Which release and medium a disc is, when the service knows several.
//
// Only media that list the disc id count (all media when none does). Among
// them the medium whose track count is nearest the disc's wins, then the one
// whose track lengths differ least from the disc's in sum, then the release
// with the earliest date (a release without a date comes last), then the
// smallest release id, so the choice never depends on the answer's order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/discs/disc_source.h"
#include "platform/lookup/found_release.h"

namespace kestrel::platform {

// The chosen medium's titles: the release's artist and title as the disc's,
// each track's title and artist by the disc's track numbers (the medium's
// k-th track is the disc's first track + k - 1). nullopt when no release has
// a medium with tracks.
std::optional<DiscTitles> ChooseTitles(const std::vector<FoundRelease>& releases, const std::string& disc_id,
                                       const Toc& toc);

}  // namespace kestrel::platform
