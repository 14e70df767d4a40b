// Where a disc's table of contents and CD-DA sectors come from: a physical
// drive through libcdio, a disc image (a cue sheet through libcue, a .toc or
// .nrg read by us) with its files read raw or through libsndfile, or the
// built-in demo disc.
//
// Positions are LSNs: LSN 0 is the first sector of the program area; the disc
// time the drive reports is LSN + 150 frames. libcdio is not thread-safe: the
// drive calls every method of a source from its one drive thread, opening
// included.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/discs/disc_titles.h"

namespace kestrel::platform {

inline constexpr int kSectorBytes = 2352;  // 588 stereo 16-bit samples
inline constexpr int kFramesBeforeLsn0 = 150;

struct TocTrack {
  int number = 0;
  std::int32_t start_lsn = 0;  // INDEX 01
  bool audio = true;
};

struct Toc {
  int first_track = 0;
  int last_track = 0;
  std::vector<TocTrack> tracks;  // in ascending order of number
  std::int32_t leadout_lsn = 0;
};

enum class TrayMotion { kNone, kMoved, kFailed };

class DiscSource {
 public:
  virtual ~DiscSource() = default;

  virtual const Toc& toc() const = 0;
  // Reads `count` sectors from `lsn` into `out` (count * 2352 bytes), as
  // little-endian 16-bit stereo samples. Sectors that cannot be read (past
  // the image's data, a bad sector after retries) come out as silence; the
  // result is false only when nothing could be read at all.
  virtual bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) = 0;

  // A physical drive moves its tray; images and the demo disc have none.
  virtual bool IsPhysicalDrive() const { return false; }
  virtual TrayMotion Eject() { return TrayMotion::kNone; }
  // The titles the disc carries (cue sheet, CD-Text); empty when none.
  virtual DiscTitles titles() const { return {}; }
  // Human-readable origin for diagnostics ("demo", a path, a device).
  virtual std::string Describe() const = 0;
};

// Opens what KESTREL_CD names: "demo", a device path, or an image path
// (.cue, .toc, .nrg). nullptr with `error` set when it cannot be opened;
// never exits the process. An image is refused when any file it names is not
// a regular file, and is the disc its files really hold: a track that claims
// more is cut (said once on stderr), and a disc no CD can be is refused.
std::unique_ptr<DiscSource> OpenDiscSource(const std::string& what, std::string& error);
std::unique_ptr<DiscSource> OpenCueSheet(const std::string& path, std::string& error);
std::unique_ptr<DiscSource> OpenTocImage(const std::string& path, std::string& error);
std::unique_ptr<DiscSource> OpenNrgImage(const std::string& path, std::string& error);
std::unique_ptr<DiscSource> OpenCdioDrive(const std::string& device, std::string& error);
// The first CD-ROM drive libcdio finds, or "" when there is none.
std::string FindFirstCdDrive();
// Closes a physical drive's tray by device name.
bool CloseDriveTray(const std::string& device);
std::unique_ptr<DiscSource> MakeDemoDisc();

}  // namespace kestrel::platform
