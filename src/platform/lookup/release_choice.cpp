/*
 * Rates the media of all releases against the disc's audio tracks, keeps the one with the smallest
 * key and renumbers its tracks to the disc's. Lower is better throughout, and the key's earlier
 * parts outweigh its later ones. A Candidate only points into the caller's releases, so it is
 * valid no longer than they are.
 */
#include "platform/lookup/release_choice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace kestrel::platform {

namespace {

constexpr std::int64_t kFramesPerSecond = 75;

// The disc's audio track lengths in ms, in track order.
std::vector<std::int64_t> AudioLengthsMs(const Toc& toc) {
  std::vector<std::int64_t> lengths;
  for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
    if (!toc.tracks[i].audio) continue;
    const std::int32_t end = i + 1 < toc.tracks.size() ? toc.tracks[i + 1].start_lsn : toc.leadout_lsn;
    // At 75 sectors a second, a track from sector 0 to 13500 lasts 13500 * 1000 / 75 = 180000 ms.
    lengths.push_back((std::int64_t{end} - toc.tracks[i].start_lsn) * 1000 / kFramesPerSecond);
  }
  return lengths;
}

bool Lists(const FoundMedium& medium, const std::string& disc_id) {
  return std::find(medium.disc_ids.begin(), medium.disc_ids.end(), disc_id) != medium.disc_ids.end();
}

struct Candidate {
  const FoundRelease* release;
  const FoundMedium* medium;
  std::int64_t count_difference;
  std::int64_t length_difference_ms;

  // Smaller is better; a release without a date sorts after every date.
  auto Key() const {
    // Tuples compare part by part, so length matters only between equal track counts. Dates
    // compare as text, which orders them by time because the year comes first; "1999" sorts before
    // "1999-05".
    return std::make_tuple(count_difference, length_difference_ms, release->date.empty(), release->date, release->id);
  }
};

Candidate Rate(const FoundRelease& release, const FoundMedium& medium, const std::vector<std::int64_t>& lengths) {
  const auto count = static_cast<std::int64_t>(medium.tracks.size());
  Candidate c{&release, &medium, std::abs(count - static_cast<std::int64_t>(lengths.size())), 0};
  for (const FoundTrack& track : medium.tracks) {
    // Position k is held against the disc's k-th audio track: 180000 ms on the disc and 181200 in
    // the answer add 1200.
    const auto index = static_cast<std::size_t>(track.position - 1);
    // An unknown length, or a track the disc lacks, counts as far as can be.
    if (track.position < 1 || index >= lengths.size() || track.length_ms <= 0) {
      // The sum needs 64 bits: two such penalties already exceed a 32-bit integer.
      c.length_difference_ms += INT32_MAX;
    } else {
      c.length_difference_ms += std::abs(lengths[index] - track.length_ms);
    }
  }
  return c;
}

}  // namespace

std::optional<DiscTitles> ChooseTitles(const std::vector<FoundRelease>& releases, const std::string& disc_id,
                                       const Toc& toc) {
  // Settled in a pass of its own, because whether a medium may be skipped below depends on the
  // whole answer.
  bool any_lists = false;
  for (const FoundRelease& release : releases)
    for (const FoundMedium& medium : release.media) any_lists = any_lists || Lists(medium, disc_id);

  const std::vector<std::int64_t> lengths = AudioLengthsMs(toc);
  std::optional<Candidate> best;
  for (const FoundRelease& release : releases) {
    for (const FoundMedium& medium : release.media) {
      if (medium.tracks.empty() || (any_lists && !Lists(medium, disc_id))) continue;
      const Candidate c = Rate(release, medium, lengths);
      // The strict comparison keeps the earlier medium when two keys are equal, as two media of
      // one release can be.
      if (!best || c.Key() < best->Key()) best = c;
    }
  }
  if (!best) return std::nullopt;

  DiscTitles titles{best->release->title, best->release->artist, {}};
  const int first = toc.tracks.empty() ? 1 : toc.tracks.front().number;
  for (const FoundTrack& track : best->medium->tracks) {
    // On a disc whose first track is 5, position 3 becomes track 7. Positions that land beyond the
    // disc's last track are dropped.
    const int number = first + track.position - 1;
    if (track.position < 1 || number > toc.last_track) continue;
    if (track.title.empty() && track.artist.empty()) continue;
    // A track without a credit of its own is the release's artist's.
    titles.tracks.push_back({number, track.title, track.artist.empty() ? best->release->artist : track.artist});
  }
  // The sort must be stable: std::unique keeps the first of equal neighbours, so tracks with the
  // same number have to stay in the answer's order.
  std::stable_sort(titles.tracks.begin(), titles.tracks.end(),
                   [](const TrackTitles& a, const TrackTitles& b) { return a.number < b.number; });
  // A medium that lists a position twice keeps its first.
  const auto same = [](const TrackTitles& a, const TrackTitles& b) { return a.number == b.number; };
  titles.tracks.erase(std::unique(titles.tracks.begin(), titles.tracks.end(), same), titles.tracks.end());
  return titles;
}

}  // namespace kestrel::platform
