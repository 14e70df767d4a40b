// The tracks of the loaded disc that have a row in the track table: the
// disc's first..last range cut to the table's rows, so no index ever leaves
// either. A disc with no track inside the table gives an empty range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "records/player_state.h"

namespace kestrel::cdaudio {

struct TrackRange {
  int first = kFirstTrackRow;
  int last = kFirstTrackRow - 1;

  constexpr bool Empty() const { return first > last; }
  constexpr bool Contains(int track) const { return track >= first && track <= last; }
  // The nearest track of the range; only meaningful when the range is not empty.
  constexpr int Clamp(int track) const { return std::clamp(track, first, last); }
};

constexpr TrackRange TableTracks(const DiscInfo& info) {
  return TrackRange{std::max<int>(info.firstTrack, kFirstTrackRow), std::min<int>(info.lastTrack, kLastTrackRow)};
}

}  // namespace kestrel::cdaudio
