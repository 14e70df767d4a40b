/*
 * Plays a disc image from its layout and checks that a layout could be a real CD. A read is turned
 * from sectors into stereo frames, clipped to the program area, and filled from each run that
 * overlaps it. The buffer is zeroed first, so gaps, data tracks and the parts outside the disc
 * need no code of their own. The other functions format sector counts as disc times and print the
 * notes gathered while an image was opened.
 */
#include <algorithm>
#include <cstdio>

#include "platform/discs/image_layout.h"

namespace kestrel::platform {
namespace {

// Owns the files; a run's file number indexes files_, so layout and files must be built together,
// in the same order.
class ImageSource final : public DiscSource {
 public:
  ImageSource(std::string name, ImageLayout layout, std::vector<std::unique_ptr<TrackFile>> files)
      : name_(std::move(name)), layout_(std::move(layout)), files_(std::move(files)) {}

  const Toc& toc() const override { return layout_.toc; }
  DiscTitles titles() const override { return layout_.titles; }
  std::string Describe() const override { return name_; }

  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    if (count <= 0 || out.size() < static_cast<std::size_t>(count) * kSectorBytes) return false;
    std::fill_n(out.begin(), static_cast<std::size_t>(count) * kSectorBytes, std::uint8_t{0});
    // begin may be negative and stays the origin of out, while first is clipped to 0. Reading 2
    // sectors from LSN -1 gives begin -588 and first 0, so the audio lands 588 frames (2352 bytes)
    // into out.
    const std::int64_t begin = std::int64_t{lsn} * kFramesPerSector;
    const std::int64_t first = std::max<std::int64_t>(begin, 0);
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t{lsn} + count, layout_.toc.leadout_lsn) * kFramesPerSector;
    if (first >= end) return false;  // nothing of the program area: the disc has ended
    const auto& runs = layout_.runs;
    // Finds the first run that starts after first; the run before it may still cover first. With
    // runs at 0 and 1176 and first at 600, the search gives the second and the step back gives the
    // first. This relies on the runs being in disc order.
    auto run = std::upper_bound(runs.begin(), runs.end(), first,
                                [](std::int64_t frame, const ImageRun& r) { return frame < r.first_frame; });
    if (run != runs.begin()) --run;
    for (; run != runs.end() && run->first_frame < end; ++run) {
      if (run->file < 0) continue;
      const std::int64_t from = std::max(first, run->first_frame);
      const std::int64_t to = std::min(end, run->first_frame + run->frames);
      if (from >= to) continue;
      std::span<std::uint8_t> target =
          out.subspan(static_cast<std::size_t>(from - begin) * 4, static_cast<std::size_t>(to - from) * 4);
      // The result is not looked at: whatever is not written stays at the zeros filled in above.
      files_[static_cast<std::size_t>(run->file)]->Read(run->byte_offset + (from - run->first_frame) * 4, target);
    }
    return true;  // inside the disc: gaps and data tracks play as silence
  }

 private:
  std::string name_;
  ImageLayout layout_;
  std::vector<std::unique_ptr<TrackFile>> files_;
};

}  // namespace

std::string SectorsAsTime(std::int64_t sectors) {
  char text[32];
  // 15385 sectors give 03:25:10. Minutes are not wrapped, so 450000 gives 100:00:00.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(sectors / (60 * 75)),
                static_cast<long long>(sectors / 75 % 60), static_cast<long long>(sectors % 75));
  return text;
}

bool CheckCdLimits(const Toc& toc, std::string& error) {
  if (toc.tracks.empty()) {
    error = "the disc holds no track";
    return false;
  }
  if (toc.tracks.size() > kMaxCdTracks) {
    error = "the disc has " + std::to_string(toc.tracks.size()) + " tracks; a CD holds at most 99";
    return false;
  }
  for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
    const TocTrack& t = toc.tracks[i];
    if (t.number < 1 || t.number > kMaxCdTracks) {
      error = "track number " + std::to_string(t.number) + " is not 1 to 99";
      return false;
    }
    // Only the step is fixed, not the start: a disc numbered 5, 6, 7 passes.
    if (i > 0 && t.number != toc.tracks[i - 1].number + 1) {
      error = "track " + std::to_string(t.number) + " follows track " + std::to_string(toc.tracks[i - 1].number) +
              "; track numbers rise by one";
      return false;
    }
    if (t.start_lsn < 0 || (i > 0 && t.start_lsn <= toc.tracks[i - 1].start_lsn)) {
      error = "track " + std::to_string(t.number) + " does not start after the track before it";
      return false;
    }
  }
  if (toc.leadout_lsn <= toc.tracks.back().start_lsn) {
    error = "the last track holds no data";
    return false;
  }
  // The limit is an LSN, but the message shows disc time, hence the added 150: a lead-out at
  // 449850 is reported as 100:00:00.
  if (toc.leadout_lsn > kLastCdLsn) {
    error = "the disc would end at " + SectorsAsTime(std::int64_t{toc.leadout_lsn} + kFramesBeforeLsn0) +
            ", past 99:59:74, the end of a CD";
    return false;
  }
  if (toc.first_track != toc.tracks.front().number || toc.last_track != toc.tracks.back().number) {
    error = "the disc's first and last track do not match its tracks";
    return false;
  }
  return true;
}

std::unique_ptr<DiscSource> MakeImageSource(std::string name, ImageLayout layout,
                                            std::vector<std::unique_ptr<TrackFile>> files) {
  return std::make_unique<ImageSource>(std::move(name), std::move(layout), std::move(files));
}

void ReportImageNotes(const std::string& image, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  std::string line = "kestrel: " + image + ":";
  for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " " : "; ") + notes[i];
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace kestrel::platform
