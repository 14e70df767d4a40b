/*
 * Opens a cue sheet as a disc whose audio can be read by sector number. The text is checked,
 * scanned by ScanCueText and parsed by libcue; the two results are merged into one CueTrack per
 * track while the named files are opened, and BuildCueLayout turns those into a TOC and a list of
 * segments. The resulting source owns the files and maps each read through the segments. A failure
 * on the way returns nullptr with a message that names the sheet.
 */
#include <fcntl.h>
#include <libcue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/mscdex/cue_layout.h"
#include "platform/mscdex/cue_parse.h"
#include "platform/mscdex/cue_text.h"
#include "platform/mscdex/disc_source.h"
#include "platform/mscdex/track_file.h"

namespace kestrel::platform {
namespace {

// A cue sheet is a few kilobytes; anything this large is some other file.
constexpr off_t kMaxCueBytes = 1 << 20;
constexpr int kMaxTracks = 99;

bool ReadCueText(const std::string& path, std::string& text, std::string& error) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test then
  // turns such a path away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open cue sheet '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) {
    error = "'" + path + "' is not a regular file";
  } else if (info.st_size > kMaxCueBytes) {
    error = "'" + path + "' is too large to be a cue sheet";
    ok = false;
  } else {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // A read may deliver less than was asked, so the loop goes on until the size from fstat is
    // reached. If the file has shrunk since, read returns 0 and the text is cut to what arrived.
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  if (!ok) return false;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // UTF-8 byte order mark
  // ParseCueSheet hands libcue a C string, which would end at the first NUL and silently drop the
  // rest of the sheet.
  if (text.find('\0') != std::string::npos) {
    error = "'" + path + "' is not a cue sheet (it holds binary data)";
    return false;
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    error = "cue sheet '" + path + "' is empty";
    return false;
  }
  return true;
}

// Bytes one sector takes in a file that is not decoded. The listed modes store only part of the
// sector; audio and the remaining modes take the full kSectorBytes.
int SectorBytes(TrackMode mode) {
  switch (mode) {
    case MODE_MODE1:
    case MODE_MODE2_FORM1:
      return 2048;
    case MODE_MODE2:
      return 2336;
    case MODE_MODE2_FORM2:
      return 2324;
    case MODE_MODE2_FORM_MIX:
      return 2332;
    default:
      return kSectorBytes;
  }
}

class CueSource final : public DiscSource {
 public:
  // The layout's segments refer to files by index, so the vector must keep the order in which the
  // file numbers were given out.
  CueSource(std::string path, CueLayout layout, std::vector<std::unique_ptr<TrackFile>> files)
      : path_(std::move(path)), layout_(std::move(layout)), files_(std::move(files)) {}

  const Toc& toc() const override { return layout_.toc; }
  std::string Describe() const override { return path_; }

  // Fills the first count sectors of out, with silence wherever the disc has nothing to give. For
  // LSN 98, a count of 5 and a lead-out at 100, two sectors come from the layout and three stay
  // zero. True when some part was silence by layout or gave file data; false for a bad count, a
  // short buffer or a range wholly outside the disc.
  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    // The sign is tested first, as a negative count cast to size_t would become huge.
    if (count <= 0 || out.size() < static_cast<std::size_t>(count) * kSectorBytes) return false;
    std::fill_n(out.begin(), static_cast<std::size_t>(count) * kSectorBytes, std::uint8_t{0});
    bool any = false;
    const auto& segments = layout_.segments;
    // Positions are 64-bit so that lsn + count cannot overflow near the top of the 32-bit range.
    std::int64_t at = lsn;
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{lsn} + count, layout_.toc.leadout_lsn);
    while (at < end) {
      if (at < 0) {  // before the program area: silence
        at = std::min<std::int64_t>(0, end);
        continue;
      }
      // Finds the first segment that starts after the position; the one before it holds the
      // position. With segments at 0, 150 and 1000, position 400 finds 1000 and steps back to 150.
      // Stepping back is valid because the segments start at LSN 0 and the position is not
      // negative here.
      auto next = std::upper_bound(segments.begin(), segments.end(), at,
                                   [](std::int64_t value, const CueSegment& s) { return value < s.lsn; });
      const CueSegment& segment = *std::prev(next);
      // The run stops at the segment's end or the end of the request, whichever is nearer; the
      // next pass picks up in the following segment.
      const std::int64_t run = std::min<std::int64_t>(end, std::int64_t{segment.lsn} + segment.sectors) - at;
      std::span<std::uint8_t> target =
          out.subspan(static_cast<std::size_t>(at - lsn) * kSectorBytes, static_cast<std::size_t>(run) * kSectorBytes);
      if (segment.file < 0 || !segment.audio) {
        any = true;  // silence by layout; a data track plays as silence
      } else {
        // Audio sectors take kSectorBytes each in what TrackFile delivers, so the distance into
        // the segment scales by that.
        const std::int64_t offset = segment.byte_offset + (at - segment.lsn) * std::int64_t{kSectorBytes};
        // A short read needs no repair, since the buffer was zeroed beforehand.
        if (files_[static_cast<std::size_t>(segment.file)]->Read(offset, target) > 0) any = true;
      }
      at += run;
    }
    return any;
  }

 private:
  std::string path_;
  CueLayout layout_;
  std::vector<std::unique_ptr<TrackFile>> files_;
};

}  // namespace

std::unique_ptr<DiscSource> OpenCueSheet(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadCueText(path, text, error)) return nullptr;
  // Gives a second view of the sheet, used below for details such as byte order and gaps.
  const std::vector<CueTextTrack> scanned = ScanCueText(text);
  if (scanned.empty()) {
    error = "cue sheet '" + path + "' has no TRACK line";
    return nullptr;
  }
  std::string complaint;
  CueCd cd = ParseCueSheet(text, complaint);
  if (cd == nullptr) {
    error = "cue sheet '" + path + "' cannot be read" + (complaint.empty() ? "" : " (" + complaint + ")");
    return nullptr;
  }
  const int count = cd_get_ntrack(cd.get());
  if (count <= 0 || count > kMaxTracks) {
    error = "cue sheet '" + path + "' has " + std::to_string(count) + " tracks; a disc holds 1 to 99";
    return nullptr;
  }
  // Our own reading of the text is trusted for what libcue gets wrong only
  // when both agree on the tracks.
  const bool scan_matches = scanned.size() == static_cast<std::size_t>(count);

  // For a sheet given by bare name the folder is empty, and file names then resolve against the
  // current directory.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Tracks that resolve to the same path share one open file and one index.
  std::map<std::string, int> file_numbers;
  std::vector<std::unique_ptr<TrackFile>> files;
  std::vector<std::int64_t> file_bytes;
  std::vector<CueTrack> cue_tracks;
  for (int i = 1; i <= count; ++i) {
    const Track* track = cd_get_track(cd.get(), i);
    const CueTextTrack* own = scan_matches ? &scanned[static_cast<std::size_t>(i - 1)] : nullptr;
    const char* cue_name = track == nullptr ? nullptr : track_get_filename(track);
    const std::string name = own != nullptr ? own->file : (cue_name != nullptr ? cue_name : "");
    if (track == nullptr || name.empty()) {
      error = "cue sheet '" + path + "': track " + std::to_string(i) + " has no FILE";
      return nullptr;
    }
    // A FILE line names a file to read, relative to the sheet's folder.
    const std::string resolved = (folder / std::filesystem::path(name)).string();
    // The candidate index is the slot the new file will take, so files and file_bytes must each
    // grow by one before the next track is handled. Byte order and the raw declaration come from
    // the first track that names the file.
    auto [entry, added] = file_numbers.try_emplace(resolved, static_cast<int>(files.size()));
    if (added) {
      const bool motorola = own != nullptr && own->motorola;
      std::string file_error;
      auto file = TrackFile::Open(resolved, motorola ? RawByteOrder::kBigEndian : RawByteOrder::kLittleEndian,
                                  own != nullptr && own->declared_raw, file_error);
      if (file == nullptr) {
        error = "cue sheet '" + path + "': " + file_error;
        return nullptr;
      }
      file_bytes.push_back(file->size_bytes());
      files.push_back(std::move(file));
    }

    CueTrack layout_track;
    layout_track.file = entry->second;
    layout_track.index1 = track_get_start(track);
    layout_track.index0 = track_get_index(track, 0);
    // An INDEX 00 in another file counts frames from that file's start and would be mistaken for a
    // position in this one.
    if (own != nullptr && own->index0_in_other_file) layout_track.index0 = -1;
    const long zero_pre = track_get_zero_pre(track);
    // The scanned pregap wins when there is one to use; libcue's value serves only when the two
    // readings disagree on the track count.
    if (own != nullptr) {
      layout_track.pregap_frames = own->pregap_frames;
    } else if (layout_track.index0 < 0 && zero_pre > 0) {
      layout_track.pregap_frames = zero_pre;  // without INDEX 00 this is PREGAP silence
    }
    // A negative value counts as no postgap.
    layout_track.postgap_frames = std::max(0L, track_get_zero_post(track));
    layout_track.audio = track_get_mode(track) == MODE_AUDIO;
    // A decoded file delivers full-size sectors whatever the sheet's mode says, so the mode sets
    // the size only for undecoded ones.
    layout_track.sector_bytes = files[static_cast<std::size_t>(layout_track.file)]->decoded()
                                    ? kSectorBytes
                                    : SectorBytes(track_get_mode(track));
    cue_tracks.push_back(layout_track);
  }

  CueLayout layout;
  // The track entries index file_bytes by file number, and the reason for a refused layout comes
  // back in error, to be prefixed with the sheet's name.
  if (!BuildCueLayout(cue_tracks, file_bytes, layout, error)) {
    error = "cue sheet '" + path + "': " + error;
    return nullptr;
  }
  return std::make_unique<CueSource>(path, std::move(layout), std::move(files));
}

}  // namespace kestrel::platform
