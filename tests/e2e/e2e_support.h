// Runs the built kstp as a user would, in a temporary folder, and reads what
// it leaves behind: console text, exit code, files, PNG snapshots, WAV output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrel::e2e {

struct RunResult {
  int exit_code = -1;
  bool timed_out = false;
  std::string out;
  std::string err;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string KstpPath();

// Runs `program` with `args` and exactly the environment `env` (plus PATH and
// HOME), its stdin empty, killed after `timeout_s`, in `cwd` when one is given.
RunResult Launch(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, int timeout_s = 120,
                 const std::filesystem::path& cwd = {});

// The same launch without waiting: the child runs until Wait collects it
// (killed when it outlives the timeout, or when the Child is destroyed).
class Child {
 public:
  // `on_terminal`: stdout is a pseudo-terminal (raw, so bytes pass as written),
  // as when a user starts the player from a shell. `cwd`: the folder it starts in.
  Child(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        bool on_terminal = false, const std::filesystem::path& cwd = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool Signal(int signal_number) const;
  // True once the program has ended; it is still reaped by Wait.
  bool Ended() const;
  RunResult Wait(int timeout_s = 120);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// The environment of a headless scripted run in `home` on the virtual clock.
std::map<std::string, std::string> HeadlessEnv(const TempDir& home, const std::string& script_text);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

struct Png {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
  bool ok = false;
  std::uint32_t At(int x, int y) const;  // 0xRRGGBB
};
Png ReadPng(const std::filesystem::path& path);

struct Wav {
  bool ok = false;
  int channels = 0;
  int rate = 0;
  std::vector<std::int16_t> samples;  // interleaved
};
Wav ReadWav(const std::filesystem::path& path);

// A raw CD-DA image whose every sample pair holds its own sector number
// (left) and its sample index within the sector (right), so any stretch of
// output says exactly which sectors were played.
struct ImageTrack {
  int sectors;
  int pregap_sectors = 0;  // INDEX 00 before the track, inside the file
};
void WriteNumberedCueImage(const std::filesystem::path& folder, const std::string& name,
                           const std::vector<ImageTrack>& tracks);
// Sample pair i of the sector with this number.
constexpr std::int16_t NumberedLeft(int sector) { return static_cast<std::int16_t>(sector); }

}  // namespace kestrel::e2e
