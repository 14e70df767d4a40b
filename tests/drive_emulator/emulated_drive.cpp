/*
 * Writes test discs as cue and bin files, and runs the drive emulator script as a child process
 * that tests steer by text commands. The constructor starts Python, reads the testbed's directory
 * from the child's first line of output and then connects to its control socket; it throws if
 * either step fails. A program sees the drive when launched with the variables from Environment.
 * State, Unexpected and Count each send one command line and parse the one-line reply. Quit ends
 * and reaps the child, and later calls to it do nothing.
 */
#include "drive_emulator/emulated_drive.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrel::drive_emulator {

namespace fs = std::filesystem;

namespace {

constexpr int kSectorBytes = 2352;
constexpr int kStartLimitS = 60;
constexpr int kReplyLimitS = 60;

// Sectors count from the start of the bin file, without the 150 of the lead-in, at 75 a second:
// 1050 gives 00:14:00.
std::string Msf(int sector) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", sector / 4500, (sector / 75) % 60, sector % 75);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Audio holds 588 stereo frames of 16-bit little-endian samples: the left one is the sector
// number, the right one the frame's place in the sector. A read that is off by even one frame
// therefore differs from the image. Sector 1050 is 0x041A, so its frame 1 is 1A 04 01 00.
void WriteSector(std::ofstream& out, int sector, bool data) {
  char bytes[kSectorBytes];
  if (data) {
    std::memset(bytes, sector & 0xFF, sizeof bytes);
  } else {
    for (int i = 0; i < 588; ++i) {
      const auto left = static_cast<std::uint16_t>(static_cast<std::int16_t>(sector));
      const auto right = static_cast<std::uint16_t>(i);
      bytes[4 * i] = static_cast<char>(left & 0xFF);
      bytes[4 * i + 1] = static_cast<char>(left >> 8);
      bytes[4 * i + 2] = static_cast<char>(right & 0xFF);
      bytes[4 * i + 3] = static_cast<char>(right >> 8);
    }
  }
  out.write(bytes, sizeof bytes);
}

// Reaps the child if it ends in time. On false the child still has to be reaped by the caller, and
// status holds no exit status.
bool WaitFor(pid_t pid, int limit_s, int* status) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

fs::path WriteDisc(const fs::path& folder, const std::string& name, const Disc& disc) {
  std::ofstream bin(folder / (name + ".bin"), std::ios::binary | std::ios::trunc);
  std::ostringstream cue;
  if (!disc.mcn.empty()) cue << "CATALOG " << disc.mcn << "\n";
  if (!disc.title.empty()) cue << "TITLE " << Quoted(disc.title) << "\n";
  if (!disc.performer.empty()) cue << "PERFORMER " << Quoted(disc.performer) << "\n";
  cue << "FILE " << Quoted(name + ".bin") << " BINARY\n";
  int sector = 0;
  for (std::size_t n = 0; n < disc.tracks.size(); ++n) {
    const DiscTrack& track = disc.tracks[n];
    char head[64];
    std::snprintf(head, sizeof head, "  TRACK %02zu %s\n", n + 1, track.data ? "MODE1/2352" : "AUDIO");
    cue << head;
    if (!track.title.empty()) cue << "    TITLE " << Quoted(track.title) << "\n";
    if (!track.performer.empty()) cue << "    PERFORMER " << Quoted(track.performer) << "\n";
    // The pregap's sectors are in the bin file too, and sector runs on across tracks. After a
    // 900-sector first track, a 150-sector pregap puts INDEX 00 at 00:12:00 and INDEX 01 at
    // 00:14:00.
    if (track.pregap_sectors > 0) cue << "    INDEX 00 " << Msf(sector) << "\n";
    cue << "    INDEX 01 " << Msf(sector + track.pregap_sectors) << "\n";
    for (int s = 0; s < track.pregap_sectors + track.sectors; ++s, ++sector) WriteSector(bin, sector, track.data);
  }
  const fs::path cue_path = folder / (name + ".cue");
  std::ofstream(cue_path, std::ios::binary | std::ios::trunc) << cue.str();
  return cue_path;
}

// Expects the bin file beside the cue under the same name, as WriteDisc leaves it. A range past
// the end gives the sectors there are: 20 from 2840 of a 2850-sector disc return 10.
std::string DiscSectors(const fs::path& cue, int first, int count) {
  fs::path bin = cue;
  bin.replace_extension(".bin");
  std::ifstream in(bin, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(count) * kSectorBytes, '\0');
  in.seekg(static_cast<std::streamoff>(first) * kSectorBytes);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

EmulatedDrive::EmulatedDrive(const DriveOptions& options) {
  std::string templ = (fs::temp_directory_path() / "kestrel-drive-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = templ;
  const fs::path control = folder_ / "control";

  // Debian's own Python: its python3-gi has the testbed's bindings.
  std::vector<std::string> args = {"/usr/bin/python3", KESTREL_DRIVE_EMULATOR_SCRIPT, "--control", control.string()};
  if (!options.disc.empty()) args.insert(args.end(), {"--disc", options.disc.string()});
  if (options.tray_open) args.push_back("--tray-open");
  if (options.spinup_s > 0) args.insert(args.end(), {"--spinup", std::to_string(options.spinup_s)});
  if (options.events_poll_msecs > 0) {
    args.insert(args.end(), {"--events-poll-msecs", std::to_string(options.events_poll_msecs)});
  }
  if (options.strict) args.push_back("--strict");
  if (options.trace) args.push_back("--trace");

  int out_pipe[2];
  // Close-on-exec drops both pipe ends in the child at execv, while the copy dup2 makes on
  // descriptor 1 stays open. If the emulator then exits early, the read below sees the end of the
  // pipe instead of waiting out the limit.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out_pipe[1], 1);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    // Not the test's own preload (a sanitizer's): the emulator sets its own.
    ::unsetenv("LD_PRELOAD");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::perror("drive emulator");
    ::_exit(127);
  }
  ::close(out_pipe[1]);

  // Its first line names the testbed; then the control socket listens.
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartLimitS);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{out_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c[256];
    const ssize_t n = ::read(out_pipe[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  const std::string prefix = "UMOCKDEV_DIR=";
  // A time-out or an early exit can leave a partial line, so the newline is checked too. The
  // destructor does not run when a constructor throws, so Quit is called here to end the child.
  if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
    Quit();
    throw std::runtime_error("the drive emulator did not start");
  }
  umockdev_dir_ = line.substr(prefix.size(), line.find('\n') - prefix.size());

  control_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, control.c_str(), sizeof address.sun_path - 1);
  if (::connect(control_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Quit();
    throw std::runtime_error("the drive emulator's control socket does not answer");
  }
}

EmulatedDrive::~EmulatedDrive() {
  Quit();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::map<std::string, std::string> EmulatedDrive::Environment() const {
  std::string asan = "verify_asan_link_order=0";
  // The given options come first because the last setting wins. Without this one,
  // AddressSanitizer's runtime stops a program that has another library preloaded ahead of it.
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
  return {{"LD_PRELOAD", "libumockdev-preload.so.0"}, {"UMOCKDEV_DIR", umockdev_dir_}, {"ASAN_OPTIONS", asan}};
}

std::map<std::string, std::string> EmulatedDrive::With(std::map<std::string, std::string> env) const {
  for (const auto& [key, value] : Environment()) env[key] = value;
  return env;
}

std::string EmulatedDrive::Command(const std::string& line) {
  if (control_fd_ < 0) return "error the emulator is not running";
  const std::string request = line + "\n";
  // MSG_NOSIGNAL turns a write to a dead emulator into an error reply instead of a SIGPIPE that
  // would end the test program.
  if (::send(control_fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return "error the emulator does not take commands";
  }
  std::string reply;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kReplyLimitS);
  while (reply.find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return "error no reply from the emulator";
    pollfd p{control_fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c[4096];
    const ssize_t n = ::recv(control_fd_, c, sizeof c, 0);
    if (n <= 0) return "error the emulator has gone";
    reply.append(c, static_cast<std::size_t>(n));
  }
  return reply.substr(0, reply.find('\n'));
}

std::string EmulatedDrive::State() {
  std::istringstream reply(Command("status"));
  std::string ok, state;
  reply >> ok >> state;
  return ok == "ok" ? state : "";
}

std::vector<std::string> EmulatedDrive::Unexpected() {
  std::string reply = Command("unexpected");
  std::vector<std::string> found;
  // A failure comes back as the one element, so a check for an empty list does not pass by
  // mistake. Otherwise "ok a | b" gives a and b, and a bare "ok" gives an empty list.
  if (reply.rfind("ok", 0) != 0) return {reply};
  reply = reply.size() > 3 ? reply.substr(3) : "";
  std::size_t at = 0;
  while (!reply.empty() && at != std::string::npos) {
    const std::size_t bar = reply.find(" | ", at);
    found.push_back(reply.substr(at, bar == std::string::npos ? bar : bar - at));
    at = bar == std::string::npos ? bar : bar + 3;
  }
  return found;
}

long EmulatedDrive::Count(const std::string& name) {
  std::istringstream reply(Command("stats"));
  std::string word;
  while (reply >> word) {
    // The equals sign is part of the match, so a longer name with the same start is not taken. A
    // missing counter or a failed command ends in -1.
    if (word.rfind(name + "=", 0) == 0) return std::stol(word.substr(name.size() + 1));
  }
  return -1;
}

int EmulatedDrive::Quit() {
  if (pid_ <= 0) return -1;
  if (control_fd_ >= 0) {
    Command("quit");
    ::close(control_fd_);
    control_fd_ = -1;
  } else {
    ::kill(pid_, SIGTERM);
  }
  int status = 0;
  // A child that has not ended after 10 seconds is killed; its status then shows a signal, not an
  // exit, and the result is -1.
  if (!WaitFor(pid_, 10, &status)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  // The system may reuse a reaped pid, so it is forgotten before anything could signal it again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestrel::drive_emulator
