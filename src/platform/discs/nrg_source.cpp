// A Nero .nrg image, read by us: a footer (NER5 with a 64-bit offset, or the
// older NERO with a 32-bit one) points at a list of chunks after the data,
// each a 4-byte name and a big-endian 32-bit size. The track table is in
// DAOX/DAOI (disc at once) or ETN2/ETNF (track at once); END! closes the list.
// Audio is stored as little-endian CD-DA, 2352 bytes a sector.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/discs/disc_source.h"
#include "platform/discs/image_layout.h"
#include "platform/discs/track_file.h"
#include "platform/os/regular_file.h"

namespace kestrel::platform {
namespace {

// The chunk list is a few hundred bytes to some kilobytes (CD-Text included).
constexpr std::int64_t kMaxChunkListBytes = 1 << 20;
// A chunk may have size 0 and take only its 8-byte header, so a full list could hold 131072 of
// them; this bounds the walk.
constexpr int kMaxChunks = 4096;

// Does not check bounds: the caller makes sure that at + width lies inside bytes. Width is at most
// 8. The bytes 09 30 give 0x0930 = 2352.
std::uint64_t BigEndian(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// True only when all size bytes were read. pread may deliver fewer than asked, so the loop goes on
// from done; the end of the file before that counts as failure.
bool ReadAt(int fd, std::int64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Both kinds of track table are brought to this form. end is the byte after the track's last one;
// BuildNrgLayout checks that index0 <= index1 <= end before it subtracts any of them.
struct NrgTrack {
  int sector_bytes = 0;
  int mode = 0;
  std::uint64_t index0 = 0;  // byte offsets in the image
  std::uint64_t index1 = 0;
  std::uint64_t end = 0;
};

// Nero's data modes: 7 is audio; the rest are data of some kind.
constexpr int kNrgAudio = 0x07;

bool ReadDao(const std::string& chunk, bool wide, int& first_number, std::vector<NrgTrack>& tracks,
             std::string& error) {
  constexpr std::size_t kHeader = 22;
  // An entry is 18 bytes followed by three offsets of 8 or 4 bytes: 18 + 24 = 42, or 18 + 12 = 30.
  const std::size_t entry = wide ? 42 : 30;
  // The first test keeps the unsigned subtraction from wrapping. A wide table of two tracks is 22
  // + 2 * 42 = 106 bytes; a bare header is refused because it holds no track.
  if (chunk.size() < kHeader || (chunk.size() - kHeader) % entry != 0 || chunk.size() == kHeader) {
    error = "its DAO chunk is " + std::to_string(chunk.size()) + " bytes, not a track table";
    return false;
  }
  first_number = static_cast<unsigned char>(chunk[20]);
  const int last_number = static_cast<unsigned char>(chunk[21]);
  const std::size_t count = (chunk.size() - kHeader) / entry;
  // The entries carry no number that is read here, so tracks are numbered by position from
  // first_number; the header's range must therefore agree with the count. First 1 with 3 entries
  // needs last 3.
  if (last_number != first_number + static_cast<int>(count) - 1) {
    error = "its DAO chunk names tracks " + std::to_string(first_number) + " to " + std::to_string(last_number) +
            " but holds " + std::to_string(count);
    return false;
  }
  const int width = wide ? 8 : 4;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeader + i * entry;
    NrgTrack t;
    t.sector_bytes = static_cast<int>(BigEndian(chunk, at + 12, 2));
    t.mode = static_cast<int>(BigEndian(chunk, at + 14, 1));
    t.index0 = BigEndian(chunk, at + 18, width);
    t.index1 = BigEndian(chunk, at + 18 + static_cast<std::size_t>(width), width);
    t.end = BigEndian(chunk, at + 18 + 2 * static_cast<std::size_t>(width), width);
    tracks.push_back(t);
  }
  return true;
}

bool ReadEtn(const std::string& chunk, bool wide, std::vector<NrgTrack>& tracks, std::string& error) {
  const std::size_t entry = wide ? 32 : 20;
  if (chunk.empty() || chunk.size() % entry != 0) {
    error = "its ETN chunk is " + std::to_string(chunk.size()) + " bytes, not a track table";
    return false;
  }
  const int width = wide ? 8 : 4;
  for (std::size_t at = 0; at < chunk.size(); at += entry) {
    NrgTrack t;
    // This table gives one start and a length, so both indexes are the same and the track gets no
    // pregap.
    t.index0 = t.index1 = BigEndian(chunk, at, width);
    t.end = t.index0 + BigEndian(chunk, at + static_cast<std::size_t>(width), width);
    if (t.end < t.index0) t.end = t.index0;  // a length that wraps: no data
    t.mode = static_cast<int>(BigEndian(chunk, at + 2 * static_cast<std::size_t>(width), 4));
    // Modes 0 and 2 are 2048-byte data sectors, 3 is 2336; the rest are raw.
    t.sector_bytes = t.mode == 0 || t.mode == 2 ? 2048 : t.mode == 3 ? 2336 : kSectorBytes;
    tracks.push_back(t);
  }
  return true;
}

// The chunks from `list` on; only the first session's track table counts.
bool ReadChunks(const std::string& list, int& first_number, std::vector<NrgTrack>& tracks, std::string& error) {
  std::size_t at = 0;
  // Stops at END! or when fewer than 8 bytes are left, too few for another header; a list without
  // END! is accepted.
  for (int chunks = 0; at + 8 <= list.size(); ++chunks) {
    if (chunks >= kMaxChunks) {
      error = "it has too many chunks";
      return false;
    }
    const std::string name = list.substr(at, 4);
    const std::uint64_t size = BigEndian(list, at + 4, 4);
    at += 8;
    if (name == "END!") break;
    // Written as a subtraction, which cannot wrap because the loop test keeps at within the list.
    // It must come before substr, which would quietly return a shorter chunk.
    if (size > list.size() - at) {
      // The name is raw bytes from the image, so it goes into the message only when all four are
      // visible ASCII characters.
      const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
      error = "its " + (printable ? name + " " : std::string()) + "chunk runs past the end";
      return false;
    }
    const std::string chunk = list.substr(at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
    // Later chunks are still walked, so one that runs past the end refuses the image even after
    // the track table was found.
    if (!tracks.empty()) continue;
    if (name == "DAOX" || name == "DAOI") {
      if (!ReadDao(chunk, name == "DAOX", first_number, tracks, error)) return false;
    } else if (name == "ETN2" || name == "ETNF") {
      if (!ReadEtn(chunk, name == "ETN2", tracks, error)) return false;
      // ReadEtn yields no track numbers, so counting starts at 1.
      first_number = 1;
    }
  }
  if (tracks.empty()) {
    error = "it has no track table (DAOX, DAOI, ETN2 or ETNF)";
    return false;
  }
  return true;
}

// Lays the tracks end to end from LSN 0. Positions on the disc come from the tracks' lengths,
// while their offsets only say where the bytes lie in the image. Needs at least one track, which
// ReadChunks guarantees.
bool BuildNrgLayout(const std::vector<NrgTrack>& tracks, int first_number, std::uint64_t data_end, ImageLayout& layout,
                    std::vector<std::string>& notes, std::string& error) {
  if (tracks.size() > kMaxCdTracks) {
    error = "it has " + std::to_string(tracks.size()) + " tracks; a CD holds at most 99";
    return false;
  }
  std::int64_t lsn = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    NrgTrack t = tracks[i];
    const int number = first_number + static_cast<int>(i);
    const std::string name = "track " + std::to_string(number);
    const bool audio = t.mode == kNrgAudio;
    if (audio && t.sector_bytes != kSectorBytes) {
      error = name + " is audio of " + std::to_string(t.sector_bytes) + " bytes a sector; only 2352 is supported";
      return false;
    }
    if (t.sector_bytes <= 0 || t.sector_bytes > 4096) {
      error = name + " has " + std::to_string(t.sector_bytes) + " bytes a sector";
      return false;
    }
    // With this order kept, the unsigned subtractions below cannot wrap.
    if (t.index0 > t.index1 || t.index1 > t.end) {
      error = name + " has its offsets out of order";
      return false;
    }
    // Tested on index1, not index0: a track of which only the pregap is present is dropped. All
    // tracks after it go too, even if their offsets lie inside the data, so numbers still rise by
    // one.
    if (t.index1 >= data_end) {
      if (i == 0) {
        error = name + " has no data in the image";
        return false;
      }
      notes.push_back("the image ends before " + name + ": the disc ends after track " + std::to_string(number - 1));
      break;
    }
    if (t.end > data_end) {
      notes.push_back(name + " is cut to the data the image holds");
      // index1 is below data_end here, so the cut track still holds some data and its offsets stay
      // in order.
      t.end = data_end;
    }
    // The first track's pregap lies before LSN 0, in the lead-in's place.
    const std::uint64_t from = i == 0 ? t.index1 : t.index0;
    const std::uint64_t bytes = t.end - from;
    // Rounds up, so a partial last sector still takes a whole one on the disc. 5000 bytes of audio
    // take 3 sectors, or 1764 frames; the run below holds 1250, and the other 514 play as silence.
    const auto sectors = static_cast<std::int64_t>((bytes + static_cast<unsigned>(t.sector_bytes) - 1) /
                                                   static_cast<unsigned>(t.sector_bytes));
    const auto pregap = static_cast<std::int64_t>((t.index1 - from) / static_cast<unsigned>(t.sector_bytes));
    // Checked on 64-bit values before the casts to 32 bits below, so those cannot cut a position
    // short.
    if (lsn + sectors > kLastCdLsn) {
      error = "the disc would end past 99:59:74, the end of a CD";
      return false;
    }
    // A data track gets no run and so plays as silence, but lsn still moves past it to keep later
    // tracks in place.
    if (audio) {
      layout.runs.push_back(
          ImageRun{lsn * kFramesPerSector, static_cast<std::int64_t>(bytes / 4), 0, static_cast<std::int64_t>(from)});
    }
    // The track starts at INDEX 01, after its pregap. With index0 352800 bytes before index1, the
    // pregap is 150 sectors; they are in the run but come before the track's start.
    layout.toc.tracks.push_back(TocTrack{number, static_cast<std::int32_t>(lsn + pregap), audio});
    lsn += sectors;
  }
  layout.toc.first_track = layout.toc.tracks.front().number;
  layout.toc.last_track = layout.toc.tracks.back().number;
  layout.toc.leadout_lsn = static_cast<std::int32_t>(lsn);
  return CheckCdLimits(layout.toc, error);
}

}  // namespace

// Works from the end of the image: the footer gives the chunk list, the list gives the tracks, and
// the tracks give the layout. Every failure returns nullptr.
std::unique_ptr<DiscSource> OpenNrgImage(const std::string& path, std::string& error) {
  FileDescriptor fd = OpenRegularFile(path, O_RDONLY, error);
  if (!fd.valid()) return nullptr;
  struct stat info {};
  // The footer read below goes back 12 bytes from the end, so a shorter file would give a negative
  // offset.
  if (::fstat(fd.get(), &info) != 0 || info.st_size < 12) {
    error = "'" + path + "' is too small to be an .nrg image";
    return nullptr;
  }
  const std::int64_t size = info.st_size;
  std::string footer;
  if (!ReadAt(fd.get(), size - 12, 12, footer)) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  std::uint64_t list_offset = 0;
  std::int64_t list_end = 0;
  // The 12 bytes hold either footer: NER5 fills them with its name and 8 offset bytes, while NERO
  // uses only the last 8, so its name is at 4 and its offset at 8. The list ends where the footer
  // begins.
  if (footer.compare(0, 4, "NER5") == 0) {
    list_offset = BigEndian(footer, 4, 8);
    list_end = size - 12;
  } else if (footer.compare(4, 4, "NERO") == 0) {
    list_offset = BigEndian(footer, 8, 4);
    list_end = size - 8;
  } else {
    error = "'" + path + "' is not a Nero image (no NER5 or NERO at its end)";
    return nullptr;
  }
  // The unsigned comparison comes first, so a huge 64-bit offset is refused before the cast could
  // make it negative. After both tests the list is between 1 byte and 1 MiB long, which bounds the
  // read below.
  if (list_offset >= static_cast<std::uint64_t>(list_end) ||
      static_cast<std::int64_t>(list_offset) < list_end - kMaxChunkListBytes) {
    error = "'" + path + "' is not a Nero image we can read (its chunk list is not where its footer says)";
    return nullptr;
  }
  std::string list;
  if (!ReadAt(fd.get(), static_cast<std::int64_t>(list_offset),
              static_cast<std::size_t>(list_end - static_cast<std::int64_t>(list_offset)), list)) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  int first_number = 1;
  std::vector<NrgTrack> tracks;
  ImageLayout layout;
  std::vector<std::string> notes;
  // ReadChunks must run first, as it fills tracks and first_number. The list's own offset serves
  // as the end of the audio data, because the chunks follow it.
  if (!ReadChunks(list, first_number, tracks, error) ||
      !BuildNrgLayout(tracks, first_number, list_offset, layout, notes, error)) {
    error = "'" + path + "' is not a Nero image we can read (" + error + ")";
    return nullptr;
  }
  // The audio is read through a descriptor of its own, as a raw file.
  auto file = TrackFile::OpenRaw(path, RawByteOrder::kLittleEndian, error);
  if (file == nullptr) return nullptr;
  std::vector<std::unique_ptr<TrackFile>> files;
  // The only file, so it gets index 0, the one BuildNrgLayout puts in its runs.
  files.push_back(std::move(file));
  // Said only now, so an image that is refused gives its error without notes.
  ReportImageNotes(path, notes);
  return MakeImageSource(path, std::move(layout), std::move(files));
}

}  // namespace kestrel::platform
