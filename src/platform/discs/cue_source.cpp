/*
 * Turns a cue sheet on disk into a DiscSource by reading its text twice: ScanCueText gives track
 * numbers, line numbers and pregaps, the parser gives index times, modes and titles. The two lists
 * are joined by position, so their sizes must agree before one index serves both. Each resolved
 * file name is opened once, its size goes into BuildCueLayout, and the layout then travels with
 * the open files to MakeImageSource. A failure at any step returns null with `error` set.
 */
#include "platform/discs/cue_source.h"

#include <libcue.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/discs/cue_layout.h"
#include "platform/discs/cue_parse.h"
#include "platform/discs/cue_text.h"
#include "platform/discs/disc_source.h"
#include "platform/discs/image_layout.h"
#include "platform/discs/track_file.h"
#include "platform/os/regular_file.h"

namespace kestrel::platform {
namespace {

// A cue sheet is a few kilobytes; anything this large is some other file.
constexpr std::size_t kMaxCueBytes = 1 << 20;

bool ReadCueText(const std::string& path, std::string& text, std::string& error) {
  if (!ReadRegularFile(path, kMaxCueBytes, text, error)) {
    // The size case is known only by the words "too large" in ReadRegularFile's message; rewording
    // it there would lose this clearer text.
    if (error.find("too large") != std::string::npos) error = "'" + path + "' is too large to be a cue sheet";
    return false;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // UTF-8 byte order mark
  // libcue takes the text as a C string and would stop at the first NUL, dropping the rest of the
  // sheet.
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

// Bytes one sector takes in the file, by libcue's mode. BuildCueLayout multiplies frames by it to
// get byte offsets: 75 frames of MODE_MODE1 are 75 * 2048 = 153600 bytes. Modes not listed, audio
// among them, take a full kSectorBytes.
int SectorBytes(int mode) {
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

// The sheet's own track numbers: the first any of 1..99, each next one more.
bool CheckTrackNumbers(const std::vector<CueTextTrack>& scanned, std::string& error) {
  if (scanned.size() > kMaxCdTracks) {
    error = "it has " + std::to_string(scanned.size()) + " tracks; a CD holds at most 99";
    return false;
  }
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    const CueTextTrack& t = scanned[i];
    const std::string line = "line " + std::to_string(t.line) + ": ";
    if (t.number < 1 || t.number > kMaxCdTracks) {
      error = line + (t.number < 0 ? "the TRACK has no number" : "track number " + std::to_string(t.number)) +
              "; a CD's tracks are numbered 1 to 99";
      return false;
    }
    if (i > 0 && t.number != scanned[i - 1].number + 1) {
      error = line + "track " + std::to_string(t.number) + " follows track " + std::to_string(scanned[i - 1].number) +
              "; track numbers rise by one";
      return false;
    }
    // Counts the tracks still to come: 20 tracks starting at 85 fail here at once, as 85 + 19 =
    // 104. With numbers rising by one the sum stays the same, so the first track's line is the one
    // reported.
    if (t.number + static_cast<int>(scanned.size() - 1 - i) > kMaxCdTracks) {
      error = line + "the tracks from " + std::to_string(t.number) + " on would be numbered past 99";
      return false;
    }
  }
  return true;
}

// The sheet's TITLE and PERFORMER lines, each track under its own number,
// for the tracks the disc kept (those past its files' data are gone).
DiscTitles TitlesOf(const CueParsedSheet& sheet, const std::vector<CueTextTrack>& scanned, const Toc& toc) {
  DiscTitles titles{sheet.title, sheet.performer, {}};
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueParsedTrack& t = sheet.tracks[i];
    // Relies on the caller having checked that both lists are equally long.
    const int number = scanned[i].number;
    // If the files of a sheet numbered 1 to 12 end before track 11, last_track is 10 and the
    // titles of 11 and 12 are dropped.
    if (number > toc.last_track || (t.title.empty() && t.performer.empty())) continue;
    titles.tracks.push_back({number, t.title, t.performer});
  }
  return titles;
}

}  // namespace

std::unique_ptr<DiscSource> OpenCueSheet(const std::string& path, std::string& error) {
  return OpenCueSheetWith(path, ParseCueSheet, error);
}

std::unique_ptr<DiscSource> OpenCueSheetWith(const std::string& path, const CueParser& parse, std::string& error) {
  std::string text;
  if (!ReadCueText(path, text, error)) return nullptr;
  const std::vector<CueTextTrack> scanned = ScanCueText(text);
  if (scanned.empty()) {
    error = "cue sheet '" + path + "' has no TRACK line";
    return nullptr;
  }
  // Checked before parsing, so a badly numbered sheet never costs a child process.
  if (!CheckTrackNumbers(scanned, error)) {
    error = "cue sheet '" + path + "' " + error;
    return nullptr;
  }
  CueParsedSheet sheet;
  std::string complaint;
  if (!parse(text, sheet, complaint)) {
    error = "cue sheet '" + path + "' cannot be read" + (complaint.empty() ? "" : " (" + complaint + ")");
    return nullptr;
  }
  const std::vector<CueParsedTrack>& parsed = sheet.tracks;
  // The numbers are the sheet's own, so libcue must see the same tracks.
  if (parsed.size() != scanned.size()) {
    error = "cue sheet '" + path + "' cannot be read (libcue finds " + std::to_string(parsed.size()) +
            " tracks in its " + std::to_string(scanned.size()) + " TRACK lines)";
    return nullptr;
  }

  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::map<std::string, int> file_numbers;
  std::vector<std::unique_ptr<TrackFile>> files;
  std::vector<std::int64_t> file_bytes;
  std::vector<CueTrack> cue_tracks;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const CueParsedTrack& track = parsed[i];
    const CueTextTrack& own = scanned[i];
    const std::string name = !own.file.empty() ? own.file : track.file;
    if (name.empty()) {
      error = "cue sheet '" + path + "' line " + std::to_string(own.line) + ": track " + std::to_string(own.number) +
              " has no FILE";
      return nullptr;
    }
    // A FILE line names a file to read, relative to the sheet's folder.
    const std::string resolved = (folder / std::filesystem::path(name)).string();
    // The index is the place the file will take in `files` and `file_bytes`, which grow together.
    // Names are compared as text, so "a.bin" and "./a.bin" are opened separately. Byte order and
    // declared_raw come from the first track that names the file.
    auto [entry, added] = file_numbers.try_emplace(resolved, static_cast<int>(files.size()));
    if (added) {
      std::string file_error;
      auto file = TrackFile::Open(resolved, own.motorola ? RawByteOrder::kBigEndian : RawByteOrder::kLittleEndian,
                                  own.declared_raw, file_error);
      if (file == nullptr) {
        error = "cue sheet '" + path + "': " + file_error;
        return nullptr;
      }
      file_bytes.push_back(file->size_bytes());
      files.push_back(std::move(file));
    }

    CueTrack layout_track;
    layout_track.file = entry->second;
    layout_track.index1 = track.start;
    // A time within another file cannot be set against this file's INDEX 01; with -1 the track
    // begins at INDEX 01 instead.
    layout_track.index0 = own.index0_in_other_file ? -1 : track.index0;
    layout_track.pregap_frames = own.pregap_frames;
    // libcue's -1 for no POSTGAP becomes 0, as BuildCueLayout rejects negative gaps.
    layout_track.postgap_frames = std::max<std::int64_t>(0, track.zero_post);
    layout_track.audio = track.audio;
    layout_track.sector_bytes =
        files[static_cast<std::size_t>(layout_track.file)]->decoded() ? kSectorBytes : SectorBytes(track.mode);
    cue_tracks.push_back(layout_track);
  }

  ImageLayout layout;
  std::vector<std::string> notes;
  // Passing the sheet's first number makes the TOC's numbers equal the scanned ones, which
  // TitlesOf depends on.
  if (!BuildCueLayout(cue_tracks, file_bytes, scanned.front().number, layout, notes, error)) {
    error = "cue sheet '" + path + "': " + error;
    return nullptr;
  }
  layout.titles = TitlesOf(sheet, scanned, layout.toc);
  ReportImageNotes(path, notes);
  // The layout's runs name files by index, so `files` must keep the order in which it was filled.
  return MakeImageSource(path, std::move(layout), std::move(files));
}

}  // namespace kestrel::platform
