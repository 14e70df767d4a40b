#include "platform/lookup/disc_id.h"

#include <discid/discid.h>

#include <array>
#include <memory>

namespace kestrel::platform {

namespace {

// A data track after the audio (an Enhanced CD) is not part of the id: the
// audio session's lead-out lies 11400 sectors (the session gap) before it.
constexpr std::int32_t kSessionGapSectors = 11400;

struct DiscIdDeleter {
  void operator()(DiscId* disc) const { discid_free(disc); }
};

}  // namespace

std::string MusicBrainzDiscId(const Toc& toc) {
  if (toc.tracks.empty()) return "";
  int last = toc.tracks.back().number;
  std::int32_t leadout = toc.leadout_lsn;
  if (!toc.tracks.back().audio && toc.tracks.size() > 1) {
    leadout = toc.tracks.back().start_lsn - kSessionGapSectors;
    last = toc.tracks[toc.tracks.size() - 2].number;
  }
  const int first = toc.tracks.front().number;
  if (first < 1 || last > 99 || last < first) return "";

  // offsets[0] is the lead-out, offsets[k] track k's start.
  std::array<int, 100> offsets{};
  offsets[0] = leadout + kFramesBeforeLsn0;
  for (const TocTrack& track : toc.tracks)
    if (track.number >= first && track.number <= last) offsets[track.number] = track.start_lsn + kFramesBeforeLsn0;

  const std::unique_ptr<DiscId, DiscIdDeleter> disc(discid_new());
  if (!disc || discid_put(disc.get(), first, last, offsets.data()) == 0) return "";
  return discid_get_id(disc.get());
}

}  // namespace kestrel::platform
