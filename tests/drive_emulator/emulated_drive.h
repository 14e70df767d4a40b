// A CD-ROM drive emulated at the kernel's interface, for tests that run real
// programs (the built player, libcdio's tools) against /dev/sr0 and
// /dev/cdrom. The emulator runs in a process of its own (drive_emulator.py);
// a program sees the drive when started with Environment() added to its own.
// The test moves the tray and sets faults through Command() while the program
// runs. README.md beside this file lists the commands and what the drive
// answers.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrel::drive_emulator {

// A disc for the drive. Audio sectors are numbered as the e2e images are:
// sample pair i of sector s holds (s, i), so any output says which sectors
// it played. A data track's sectors hold the byte (s & 0xFF).
struct DiscTrack {
  int sectors = 0;
  int pregap_sectors = 0;  // INDEX 00 before the track, inside the data
  bool data = false;       // a MODE1/2352 track
  std::string title{};     // CD-Text, none when empty
  std::string performer{};
};
struct Disc {
  std::vector<DiscTrack> tracks{};
  std::string title{};  // CD-Text of the disc, none when empty
  std::string performer{};
  std::string mcn{};  // 13 digits, none when empty
};
// Writes NAME.bin and NAME.cue in `folder`; returns the cue sheet's path.
std::filesystem::path WriteDisc(const std::filesystem::path& folder, const std::string& name, const Disc& disc);
// The bytes of the sectors first .. first + count - 1 of a written disc.
std::string DiscSectors(const std::filesystem::path& cue, int first, int count);

struct DriveOptions {
  std::filesystem::path disc{};  // a cue sheet (WriteDisc's, or any of one BINARY file); empty: no disc
  bool tray_open = false;
  double spinup_s = 0;  // seconds from a disc coming in to ready
  int events_poll_msecs = 0;  // the kernel watches the disc this often (udev's events); 0: it does not
  bool strict = false;  // the emulator exits 3 when an unexpected command came
  bool trace = false;   // every ioctl and command on the test's stderr
};

class EmulatedDrive {
 public:
  // Starts the emulator and waits until the drive is there; throws
  // std::runtime_error when it does not come up.
  explicit EmulatedDrive(const DriveOptions& options = {});
  ~EmulatedDrive();  // quits the emulator
  EmulatedDrive(const EmulatedDrive&) = delete;
  EmulatedDrive& operator=(const EmulatedDrive&) = delete;

  // What a program's environment needs to see the drive: LD_PRELOAD,
  // UMOCKDEV_DIR, and ASAN_OPTIONS that let a sanitizer build start under
  // the preload.
  std::map<std::string, std::string> Environment() const;
  // `env` with Environment() added.
  std::map<std::string, std::string> With(std::map<std::string, std::string> env) const;

  // One command of README.md's list; the emulator's reply, "ok ..." or
  // "error ...". Commands take effect before the reply comes.
  std::string Command(const std::string& line);
  bool Ok(const std::string& line) { return Command(line).rfind("ok", 0) == 0; }

  // The drive's state: "ready", "spinning", "empty" or "open".
  std::string State();
  // Commands the drive did not expect (ioctls, MMC commands), in order.
  std::vector<std::string> Unexpected();
  // A counter of the emulator's: read_cd_commands, read_cd_sectors,
  // packets, ioctls, medium_errors, data_as_audio (READ CDs of a data track
  // as audio, refused).
  long Count(const std::string& name);
  // Quits the emulator and returns its exit code (3: strict, and an
  // unexpected command came).
  int Quit();

 private:
  pid_t pid_ = -1;
  int control_fd_ = -1;
  std::filesystem::path folder_;
  std::string umockdev_dir_;
};

}  // namespace kestrel::drive_emulator
