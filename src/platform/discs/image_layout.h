// A disc image as the player plays it, whatever its format (cue sheet, .toc,
// .nrg): the TOC a pressed disc of that layout would have, and the runs of the
// disc's samples that come from a file or are silence. Every format's reader
// builds one of these from what its files really hold; one source plays them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/discs/disc_source.h"
#include "platform/discs/track_file.h"

namespace kestrel::platform {

inline constexpr int kFramesPerSector = kSectorBytes / 4;  // stereo frames
inline constexpr int kMaxCdTracks = 99;
// 99:59:74 is the last address a CD has; as an LSN that is 449849.
inline constexpr std::int32_t kLastCdLsn = ((99 * 60 + 59) * 75 + 74) - kFramesBeforeLsn0;

struct ImageRun {
  std::int64_t first_frame = 0;  // stereo frames from LSN 0
  std::int64_t frames = 0;
  int file = -1;                 // index into the image's files; -1: silence (a gap, a data track)
  std::int64_t byte_offset = 0;  // CD-DA byte of the file where the run begins
};

struct ImageLayout {
  Toc toc;
  std::vector<ImageRun> runs;  // in disc order, not overlapping
  DiscTitles titles;
};

// Refuses what no CD can be, naming what is wrong: no track, more than 99,
// numbers outside 1..99 or not rising by one, tracks out of order, a lead-out
// not after the last track or past 99:59:74.
bool CheckCdLimits(const Toc& toc, std::string& error);

// "mm:ss:ff" of a count of sectors.
std::string SectorsAsTime(std::int64_t sectors);

// Plays `layout` from `files`; reads never go past the lead-out, and what a
// file does not deliver is silence, never a retry.
std::unique_ptr<DiscSource> MakeImageSource(std::string name, ImageLayout layout,
                                            std::vector<std::unique_ptr<TrackFile>> files);

// What a reader found and fixed on the way (a track cut to its file's data),
// said once on stderr when the image opens.
void ReportImageNotes(const std::string& image, const std::vector<std::string>& notes);

}  // namespace kestrel::platform
