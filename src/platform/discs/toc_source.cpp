// A cdrdao .toc image: our own reading of its text, then the disc its files
// really hold. Raw audio files are big-endian (cdrdao's order) unless SWAP
// says otherwise; .wav and other sound files go through libsndfile.
#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/discs/disc_source.h"
#include "platform/discs/image_layout.h"
#include "platform/discs/toc_parse.h"
#include "platform/discs/track_file.h"
#include "platform/os/regular_file.h"

namespace kestrel::platform {
namespace {

// One mebibyte, the most OpenTocImage will read as text.
constexpr std::size_t kMaxTocBytes = 1 << 20;

std::string TrackName(int number) { return "track " + std::to_string(number); }

// Rounds down: a last partial sector is not shown.
std::string FramesAsTime(std::int64_t frames) { return SectorsAsTime(frames / kFramesPerSector); }

// Owns the opened files and gives each a number, its place in files_. The layout's runs keep these
// numbers, so files are only appended and Take hands them over in the same order. After Take,
// file() has nothing left to look up.
class TocFiles {
 public:
  explicit TocFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The file a piece names, opened once per name and byte order.
  int Open(const TocPiece& piece, bool audio, std::string& error) {
    // A relative name is looked up beside the .toc; an absolute one replaces the folder.
    const std::string path = (folder_ / std::filesystem::path(piece.file)).string();
    const RawByteOrder order = piece.swap ? RawByteOrder::kLittleEndian : RawByteOrder::kBigEndian;
    // Byte order has no bearing on a file that is only measured, so data tracks share the key -1.
    // The same path used for audio and for data is opened twice.
    const auto key = std::make_pair(path, audio ? static_cast<int>(order) : -1);
    if (auto found = numbers_.find(key); found != numbers_.end()) return found->second;
    std::string file_error;
    // A data track's file is only measured; audio may be a sound file.
    auto file = audio ? TrackFile::Open(path, order, /*declared_raw=*/true, file_error)
                      : TrackFile::OpenRaw(path, order, file_error);
    if (file == nullptr) {
      error = "line " + std::to_string(piece.line) + ": " + file_error;
      return -1;
    }
    files_.push_back(std::move(file));
    numbers_.emplace(key, static_cast<int>(files_.size()) - 1);
    return static_cast<int>(files_.size()) - 1;
  }
  const TrackFile& file(int number) const { return *files_[static_cast<std::size_t>(number)]; }
  std::vector<std::unique_ptr<TrackFile>> Take() { return std::move(files_); }

 private:
  std::filesystem::path folder_;
  std::map<std::pair<std::string, int>, int> numbers_;
  std::vector<std::unique_ptr<TrackFile>> files_;
};

// Lays the tracks end to end. Each track's runs are gathered aside and join the layout only once
// the track is accepted, so a track dropped for missing files leaves no audio behind.
bool BuildTocLayout(const std::vector<TocTextTrack>& tracks, TocFiles& files, ImageLayout& layout,
                    std::vector<std::string>& notes, std::string& error) {
  if (tracks.size() > kMaxCdTracks) {
    error = "it has " + std::to_string(tracks.size()) + " tracks; a CD holds at most 99";
    return false;
  }
  std::int64_t disc_frames = 0;  // where the next track begins, in frames from LSN 0
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TocTextTrack& track = tracks[i];
    const int number = static_cast<int>(i) + 1;
    std::vector<ImageRun> runs;
    std::int64_t frames = 0;
    bool cut = false;
    for (const TocPiece& piece : track.pieces) {
      std::int64_t length = piece.frames;
      if (!piece.silence) {
        const int file = files.Open(piece, track.audio, error);
        if (file < 0) return false;
        if (track.audio) {
          // A stereo frame is 4 bytes. With an offset of 44 and a start of 588 frames, begin is 44
          // + 2352 = 2396; a start past the end of the file leaves nothing available.
          const std::int64_t begin = piece.byte_offset + piece.start_frames * 4;
          const std::int64_t available = std::max<std::int64_t>(0, files.file(file).size_bytes() - begin) / 4;
          if (length < 0) {
            length = available;
            // Without a stated length, whatever the file holds is the full piece, so only an empty
            // remainder counts as cut. A stated length is cut whenever the file is shorter.
            cut = cut || available == 0;
          } else if (length > available) {
            cut = true;
            length = available;
          }
          if (length > 0) runs.push_back(ImageRun{disc_frames + frames, length, file, begin});
        } else if (length < 0) {  // a data file without a length: its sectors
          const std::int64_t bytes = piece.bytes >= 0 ? piece.bytes : files.file(file).size_bytes() - piece.byte_offset;
          // A partial sector counts as a whole one: 5000 bytes at 2048 a sector make 3 sectors, or
          // 1764 frames. A length given as a time is used as it stands.
          length = (std::max<std::int64_t>(0, bytes) + track.sector_bytes - 1) / track.sector_bytes * kFramesPerSector;
        }
      }
      frames += std::max<std::int64_t>(0, length);
      // Tested after each piece, which also keeps the sector numbers within the 32-bit casts
      // below.
      if (disc_frames + frames > std::int64_t{kLastCdLsn} * kFramesPerSector) {
        error = TrackName(number) + " would end past 99:59:74, the end of a CD";
        return false;
      }
    }
    // A track is whole sectors; what its last one lacks is silence.
    const std::int64_t sectors = (frames + kFramesPerSector - 1) / kFramesPerSector;
    // Index 1 falls on a sector boundary, so a start of 1000 frames rounds down to sector 1.
    const std::int64_t start = track.start_frames / kFramesPerSector;
    if (sectors <= start) {
      // A later track left empty because its files fall short ends the disc early, with a note. In
      // the first track, or when the text itself puts START at or past the end, it is an error.
      if (i == 0 || !cut) {
        error = "line " + std::to_string(track.line) + ": " + TrackName(number) +
                (cut ? " has no data in its file" : " has no audio after its START");
        return false;
      }
      notes.push_back("its files end before " + TrackName(number) + ": the disc ends after " + TrackName(number - 1));
      // Later tracks are not examined, and disc_frames still marks the end of the previous track,
      // which becomes the lead-out.
      break;
    }
    if (cut) notes.push_back(TrackName(number) + " is cut to the " + FramesAsTime(frames) + " its files hold");
    layout.runs.insert(layout.runs.end(), runs.begin(), runs.end());
    const std::int64_t track_lsn = disc_frames / kFramesPerSector;
    // The table gives index 1, not the track's beginning: a track laid at sector 1000 with a start
    // of 150 is listed at 1150.
    layout.toc.tracks.push_back(TocTrack{number, static_cast<std::int32_t>(track_lsn + start), track.audio});
    // Advancing by whole sectors keeps the next track's beginning a multiple of 588, so the
    // divisions to LSN are exact.
    disc_frames += sectors * kFramesPerSector;
  }
  layout.toc.first_track = 1;
  layout.toc.last_track = static_cast<int>(layout.toc.tracks.size());
  layout.toc.leadout_lsn = static_cast<std::int32_t>(disc_frames / kFramesPerSector);
  // Data tracks play as silence: only audio runs are kept.
  std::erase_if(layout.runs, [&](const ImageRun& run) { return run.frames <= 0; });
  return CheckCdLimits(layout.toc, error);
}

}  // namespace

std::unique_ptr<DiscSource> OpenTocImage(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadRegularFile(path, kMaxTocBytes, text, error)) {
    // This depends on the wording ReadRegularFile uses; if that changes, its own message is passed
    // on instead.
    if (error.find("too large") != std::string::npos) error = "'" + path + "' is too large to be a .toc file";
    return nullptr;
  }
  // Caught before parsing, so a blank file is called empty and not reported as having no TRACK.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    error = "'" + path + "' is empty";
    return nullptr;
  }
  std::vector<TocTextTrack> tracks;
  if (!ParseTocText(text, tracks, error)) {
    error = "'" + path + "' is not a disc image we can read (" + error + ")";
    return nullptr;
  }
  TocFiles files(std::filesystem::path(path).parent_path());
  ImageLayout layout;
  std::vector<std::string> notes;
  if (!BuildTocLayout(tracks, files, layout, notes, error)) {
    error = "'" + path + "': " + error;
    return nullptr;
  }
  // Notes are reported only once the layout has passed its checks; a failed open gives just the
  // error.
  ReportImageNotes(path, notes);
  // The layout and the files go together, since the runs name files by their place in this list.
  return MakeImageSource(path, std::move(layout), files.Take());
}

}  // namespace kestrel::platform
