/*
 * Runs a program in its own process group and gathers what it prints, its exit status and the
 * files it leaves, so that tests can compare them. A Child is started by its constructor, which
 * forks and keeps the read ends of two channels; Wait drains both until they close or the deadline
 * passes, then reaps the process. Launch is those two steps in one call. The file readers report
 * failure through an `ok` flag or an empty string instead of throwing, which lets a test poll for
 * a file that is not there yet.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrel::e2e {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
  // real folder name.
  std::string templ = (std::filesystem::temp_directory_path() / "kestrel-e2e-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string KstpPath() { return KESTREL_KSTP_PATH; }

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, bool on_terminal, const std::filesystem::path& cwd) {
  int out_pipe[2];
  int err_pipe[2];
  if (on_terminal) {
    termios raw{};
    ::cfmakeraw(&raw);
    // The master lands in [0] and the slave in [1], the same layout as a pipe's read and write
    // ends, so the code below serves both.
    if (::openpty(&out_pipe[0], &out_pipe[1], nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  } else if (::pipe(out_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> env_strings;
  for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "DISPLAY", "XAUTHORITY"}) {
    // A value given in `env` wins over the inherited one, even when it is empty, and no name is
    // listed twice.
    if (env.count(keep) == 0) {
      if (const char* v = std::getenv(keep)) env_strings.push_back(std::string(keep) + "=" + v);
    }
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // A signal's shutdown is held to 2 s, which a sanitizer build on a busy
  // machine can overrun; only the tests of that limit keep it.
  if (env.count("KESTREL_SHUTDOWN_LIMIT") == 0) env_strings.emplace_back("KESTREL_SHUTDOWN_LIMIT=120");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leads a group whose id is its own pid, so kill(-pid_) later also reaches the
  // processes it started.
  if (pid == 0) {
    ::setpgid(0, 0);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. Descriptor 2 is already the pipe, so the reason arrives in
    // RunResult::err with exit code 127.
    std::perror("execve");
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent has given up its write ends; holding one open would keep Wait from ever seeing the
  // end of the output.
  pid_ = pid;
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

Child::~Child() {
  // Still positive only if Wait has not collected the child, so a reaped pid is never signalled.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool Child::Signal(int signal_number) const { return pid_ > 0 && ::kill(pid_, signal_number) == 0; }

bool Child::Ended() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 while the child runs and leaves si_pid at 0, hence the pid
  // comparison. WNOWAIT leaves the status for Wait to collect.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

// Reads both channels together, since a child blocked on a full stderr would never finish its
// stdout. A second call returns the default result, exit code -1.
RunResult Child::Wait(int timeout_s) {
  RunResult result;
  if (pid_ <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(-pid_, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // afresh.
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // A pipe ends with 0, a pseudo-terminal whose slave side has closed with an error on Linux;
      // both count as the end.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  out_fd_ = err_fd_ = -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: a run killed at the deadline by SIGKILL (9) gives 137.
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

RunResult Launch(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, int timeout_s, const std::filesystem::path& cwd) {
  Child child(program, args, env, false, cwd);
  return child.Wait(timeout_s);
}

std::map<std::string, std::string> HeadlessEnv(const TempDir& home, const std::string& script_text) {
  const auto script = home / "script.txt";
  WriteFile(script, script_text);
  return {{"KESTREL_HOME", home.path().string()},       {"KESTREL_VIDEO", "headless"},
          {"KESTREL_SCRIPT", script.string()},          {"KESTREL_CD", "demo"},
          {"KESTREL_WAV", (home / "out.wav").string()}, {"XDG_CONFIG_HOME", (home / "xdg").string()}};
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Needs 0 <= x < width and 0 <= y < height. In an image 640 wide, pixel (2, 1) starts at byte (640
// + 2) * 3 = 1926.
std::uint32_t Png::At(int x, int y) const {
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

Png ReadPng(const std::filesystem::path& path) {
  Png png;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return png;
  image.format = PNG_FORMAT_RGB;
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) == 0) return png;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  // Set last, so an image that is missing or cut short stays not ok.
  png.ok = true;
  return png;
}

Wav ReadWav(const std::filesystem::path& path) {
  Wav wav;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return wav;
  wav.channels = info.channels;
  wav.rate = info.samplerate;
  wav.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_short(f, wav.samples.data(), info.frames);
  // libsndfile counts frames, not samples: 100 stereo frames read leave 200 values. Trimming drops
  // whatever the header promised but the read did not deliver.
  wav.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
  sf_close(f);
  wav.ok = true;
  return wav;
}

void WriteNumberedCueImage(const std::filesystem::path& folder, const std::string& name,
                           const std::vector<ImageTrack>& tracks) {
  std::ofstream bin(folder / (name + ".bin"), std::ios::binary | std::ios::trunc);
  std::ostringstream cue;
  cue << "FILE \"" << name << ".bin\" BINARY\r\n";
  // Runs on across tracks and pregaps, so it is the position in the whole image, not in a track.
  int sector = 0;
  int number = 1;
  auto msf = [](int s) {
    char t[16];
    // 75 sectors a second, 4500 a minute: sector 4650 becomes 01:02:00.
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", s / 4500, (s / 75) % 60, s % 75);
    return std::string(t);
  };
  for (const ImageTrack& t : tracks) {
    char head[32];
    std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\r\n", number++);
    cue << head;
    // A 150-sector pregap starting at sector 300 gives INDEX 00 at 00:04:00 and INDEX 01 at
    // 00:06:00.
    if (t.pregap_sectors > 0) cue << "    INDEX 00 " << msf(sector) << "\r\n";
    cue << "    INDEX 01 " << msf(sector + t.pregap_sectors) << "\r\n";
    const int total = t.pregap_sectors + t.sectors;
    for (int s = 0; s < total; ++s, ++sector) {
      // 588 stereo pairs of 16 bits make one 2352-byte audio sector. The first pair of sector 0 is
      // (0, 0), the same as silence.
      std::int16_t samples[588 * 2];
      for (int i = 0; i < 588; ++i) {
        samples[2 * i] = NumberedLeft(sector);
        samples[2 * i + 1] = static_cast<std::int16_t>(i);
      }
      bin.write(reinterpret_cast<const char*>(samples), sizeof samples);
    }
  }
  WriteFile(folder / (name + ".cue"), cue.str());
}

}  // namespace kestrel::e2e
