// A PulseAudio server of the test's own: a null sink in a temporary runtime
// folder, started and ended by its owner, and recorders of the sink's monitor
// (parec). Clients reach it through PULSE_SERVER=server(). Every process is
// ended by its own id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace kestrel::testing_support {

inline bool PulseAudioInstalled() {
  return std::system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1") == 0;
}

// Runs `argv` with `env` added to this process's environment, its output to
// `log`; the child's pid.
inline pid_t SpawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& out_path, const std::string& log_path) {
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void EndProcess(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// Starts recording `sink`'s monitor on `server` as raw S16 stereo at
// 44.1 kHz into `raw` and returns once the recording runs (an idle sink's
// monitor gives silence), so nothing played after it is missed; the
// recorder's pid.
inline pid_t RecordMonitor(const std::string& server, const std::string& sink, const std::filesystem::path& raw,
                           const std::filesystem::path& log, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const pid_t pid = SpawnWith({"parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=44100",
                               "--channels=2", "--latency-msec=10"},
                              {"PULSE_SERVER=" + server}, raw.string(), log.string());
  const auto until = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (pid > 0 && std::chrono::steady_clock::now() < until && std::filesystem::file_size(raw, ec) < 4 * 441) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

// Waits (at most `limit`) until a client reaches `server`.
inline bool AwaitServer(const std::string& server, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    const std::string probe = "PULSE_SERVER=" + server + " pactl info >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class PrivatePulse {
 public:
  static constexpr const char* kSink = "kestrel_test";

  PrivatePulse() : dir_("kestrel-pulse") {}
  ~PrivatePulse() {
    for (auto& pid : recorders_) EndProcess(pid);
    Stop();
  }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  std::string server() const { return "unix:" + socket().string(); }
  std::filesystem::path folder() const { return dir_.path(); }

  // Starts the server and waits (at most `limit`) until a client can reach it.
  bool Start(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::filesystem::remove(socket());
    const std::string home = dir_.path().string();
    pid_ =
        SpawnWith({"pulseaudio", "--use-pid-file=no", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                   "--log-target=stderr", "-L", std::string("module-null-sink sink_name=") + kSink, "-L",
                   "module-native-protocol-unix socket=" + socket().string()},
                  {"XDG_RUNTIME_DIR=" + home, "PULSE_RUNTIME_PATH=" + home, "HOME=" + home}, "/dev/null",
                  (dir_.path() / "server.log").string());
    return pid_ > 0 && AwaitServer(server(), limit);
  }

  void Stop() { EndProcess(pid_); }
  bool running() const { return pid_ > 0; }

  // Starts recording the sink's monitor (RecordMonitor); the recorder's
  // index for EndRecording.
  std::size_t Record(const std::filesystem::path& raw, std::chrono::seconds limit = std::chrono::seconds(60)) {
    recorders_.push_back(RecordMonitor(server(), kSink, raw, dir_.path() / "parec.log", limit));
    return recorders_.size() - 1;
  }
  void EndRecording(std::size_t index) { EndProcess(recorders_.at(index)); }

 private:
  std::filesystem::path socket() const { return dir_.path() / "native"; }

  TempFolder dir_;
  pid_t pid_ = -1;
  std::vector<pid_t> recorders_;
};

// A raw recording as interleaved samples.
inline std::vector<std::int16_t> ReadRaw(const std::filesystem::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 4 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

}  // namespace kestrel::testing_support
