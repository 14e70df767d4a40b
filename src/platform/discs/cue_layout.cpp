#include "platform/discs/cue_layout.h"

#include <algorithm>
#include <limits>

namespace kestrel::platform {
namespace {

// Far beyond any disc, and keeps every sum below inside 64 bits.
constexpr std::int64_t kMaxLsn = std::numeric_limits<std::int32_t>::max() / 2;

}  // namespace

bool BuildCueLayout(std::span<const CueTrack> tracks, std::span<const std::int64_t> file_bytes, int first_number,
                    ImageLayout& layout, std::vector<std::string>& notes, std::string& error) {
  layout = ImageLayout{};
  auto TrackName = [&](std::size_t i) { return "track " + std::to_string(first_number + static_cast<int>(i)); };
  if (tracks.empty()) {
    error = "no tracks";
    return false;
  }

  // Each track's data: from its INDEX 00 (or INDEX 01) to where the next
  // track of the same file begins, or to the end of the file. The first
  // track of a file also owns whatever precedes its INDEX 01 in the file.
  struct Span {
    std::int64_t begin_frame = 0;
    std::int64_t begin_byte = 0;
    std::int64_t end_byte = 0;
  };
  std::vector<Span> spans(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const CueTrack& t = tracks[i];
    if (t.file < 0 || static_cast<std::size_t>(t.file) >= file_bytes.size() || t.index1 < 0 || t.sector_bytes <= 0) {
      error = TrackName(i) + " has no valid FILE or INDEX 01";
      return false;
    }
    if (t.index0 > kMaxLsn || t.index1 > kMaxLsn || t.pregap_frames < 0 || t.pregap_frames > kMaxLsn ||
        t.postgap_frames < 0 || t.postgap_frames > kMaxLsn) {
      error = TrackName(i) + " has a time out of range";
      return false;
    }
    const bool first_of_file = i == 0 || tracks[i - 1].file != t.file;
    if (!first_of_file) {
      const CueTrack& prev = tracks[i - 1];
      const std::int64_t begin = (t.index0 >= 0 && t.index0 <= t.index1) ? t.index0 : t.index1;
      if (begin <= prev.index1) {
        error = TrackName(i) + " starts before " + TrackName(i - 1) + " ends";
        return false;
      }
      spans[i].begin_frame = begin;
      spans[i].begin_byte = spans[i - 1].begin_byte + (begin - spans[i - 1].begin_frame) * prev.sector_bytes;
      spans[i - 1].end_byte = spans[i].begin_byte;
    }
    spans[i].end_byte = file_bytes[static_cast<std::size_t>(t.file)];
  }

  std::int64_t lsn = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const CueTrack& t = tracks[i];
    Span& span = spans[i];
    span.end_byte = std::min(span.end_byte, file_bytes[static_cast<std::size_t>(t.file)]);
    const std::int64_t start_byte = span.begin_byte + (t.index1 - span.begin_frame) * t.sector_bytes;
    if (start_byte >= span.end_byte) {
      if (i == 0) {
        error = TrackName(i) + " has no data in its file";
        return false;
      }
      notes.push_back("its files end before " + TrackName(i) + ": the disc ends after " + TrackName(i - 1));
      break;
    }
    const std::int64_t sectors = (span.end_byte - span.begin_byte + t.sector_bytes - 1) / t.sector_bytes;
    if (lsn + t.pregap_frames + sectors + t.postgap_frames > kLastCdLsn) {
      error = "the disc would end past 99:59:74, the end of a CD (" + TrackName(i) + " would end at " +
              SectorsAsTime(lsn + t.pregap_frames + sectors + t.postgap_frames + kFramesBeforeLsn0) + ")";
      return false;
    }
    // Sectors that are not audio play as silence, whatever the file holds.
    auto add = [&](std::int64_t count, int file, std::int64_t byte_offset) {
      if (count <= 0) return;
      if (file >= 0 && t.audio) {
        // The file's last sector may be short: what it lacks is silence.
        const std::int64_t bytes = std::min(count * kSectorBytes, span.end_byte - byte_offset);
        layout.runs.push_back(ImageRun{lsn * kFramesPerSector, bytes / 4, file, byte_offset});
      }
      lsn += count;
    };
    add(t.pregap_frames, -1, 0);
    const std::int64_t data_lsn = lsn;
    add(sectors, t.file, span.begin_byte);
    add(t.postgap_frames, -1, 0);
    layout.toc.tracks.push_back(TocTrack{first_number + static_cast<int>(i),
                                         static_cast<std::int32_t>(data_lsn + t.index1 - span.begin_frame), t.audio});
  }
  layout.toc.first_track = layout.toc.tracks.front().number;
  layout.toc.last_track = layout.toc.tracks.back().number;
  layout.toc.leadout_lsn = static_cast<std::int32_t>(lsn);
  return CheckCdLimits(layout.toc, error);
}

}  // namespace kestrel::platform
