/*
 * Merges two sets of titles field by field through a map keyed by track number, found tracks first
 * and the disc's own laid over them. The map also makes the result ascend by number, with each
 * number once.
 */
#include "platform/lookup/title_merge.h"

#include <algorithm>
#include <map>

namespace kestrel::platform {

namespace {

const std::string& Either(const std::string& own, const std::string& found) { return own.empty() ? found : own; }

}  // namespace

DiscTitles MergeTitles(const DiscTitles& own, const DiscTitles& found) {
  DiscTitles merged{Either(own.title, found.title), Either(own.performer, found.performer), {}};
  std::map<int, TrackTitles> tracks;
  for (const TrackTitles& t : found.tracks) tracks.emplace(t.number, t);
  for (const TrackTitles& t : own.tracks) {
    auto [it, added] = tracks.emplace(t.number, t);
    // A number the lookup did not have was inserted whole, so there is nothing to overlay.
    if (added) continue;
    it->second.title = Either(t.title, it->second.title);
    it->second.performer = Either(t.performer, it->second.performer);
  }
  for (auto& [number, t] : tracks) merged.tracks.push_back(t);
  return merged;
}

}  // namespace kestrel::platform
