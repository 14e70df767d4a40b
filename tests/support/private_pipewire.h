// A PipeWire of its owner's own: pipewire, wireplumber and pipewire-pulse
// under a private D-Bus session in a temporary runtime folder, clocked at
// 44.1 kHz, with a null sink made through its PulseAudio service. Clients
// reach it through PULSE_SERVER=server(); its monitor is recorded as on
// PulseAudio. Every process is ended by its own id.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/private_pulse.h"

namespace kestrel::testing_support {

inline bool PipeWireInstalled() {
  return std::system(
             "command -v pipewire >/dev/null 2>&1 && command -v wireplumber >/dev/null 2>&1 && "
             "command -v pipewire-pulse >/dev/null 2>&1 && command -v dbus-run-session >/dev/null 2>&1 && "
             "command -v parec >/dev/null 2>&1") == 0;
}

class PrivatePipeWire {
 public:
  static constexpr const char* kSink = "kestrel_test";

  PrivatePipeWire() : dir_("kestrel-pipewire") {}
  ~PrivatePipeWire() {
    for (auto& pid : recorders_) EndProcess(pid);
    Stop();
  }
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

  std::string server() const { return "unix:" + (runtime() / "pulse" / "native").string(); }

  bool Start(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto& top = dir_.path();
    std::filesystem::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    std::filesystem::create_directories(top / "config" / "pipewire" / "pipewire.conf.d");
    // CD audio's own rate, so that nothing is resampled.
    std::ofstream(top / "config" / "pipewire" / "pipewire.conf.d" / "rate.conf")
        << "context.properties = { default.clock.rate = 44100 default.clock.allowed-rates = [ 44100 ] }\n";
    // The three run under one shell that notes their ids.
    const std::string pids = (top / "pids").string();
    std::ofstream(top / "run.sh") << "pipewire & echo $! > '" << pids << "'\n"
                                  << "wireplumber & echo $! >> '" << pids << "'\n"
                                  << "pipewire-pulse & echo $! >> '" << pids << "'\n"
                                  << "wait\n";
    session_ = SpawnWith({"dbus-run-session", "--", "sh", (top / "run.sh").string()},
                         {"XDG_RUNTIME_DIR=" + runtime().string(), "XDG_CONFIG_HOME=" + (top / "config").string(),
                          "HOME=" + top.string(), "PIPEWIRE_RUNTIME_DIR=" + runtime().string()},
                         "/dev/null", (top / "server.log").string());
    if (session_ <= 0 || !AwaitServer(server(), limit)) return false;
    const std::string sink = "PULSE_SERVER=" + server() + " pactl load-module module-null-sink sink_name=" + kSink +
                             " rate=44100 channels=2 >/dev/null 2>&1";
    return std::system(sink.c_str()) == 0;
  }

  void Stop() {
    if (session_ <= 0) return;
    std::ifstream pids(dir_.path() / "pids");
    for (pid_t pid = 0; pids >> pid;) {
      if (pid > 0) ::kill(pid, SIGTERM);
    }
    // The session ends with its shell, once the three have; a shell that
    // never noted them is ended itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(session_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(session_, SIGKILL);
        ::waitpid(session_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    session_ = -1;
  }

  std::size_t Record(const std::filesystem::path& raw, std::chrono::seconds limit = std::chrono::seconds(60)) {
    recorders_.push_back(RecordMonitor(server(), kSink, raw, dir_.path() / "parec.log", limit));
    return recorders_.size() - 1;
  }
  void EndRecording(std::size_t index) { EndProcess(recorders_.at(index)); }

 private:
  std::filesystem::path runtime() const { return dir_.path() / "runtime"; }

  TempFolder dir_;
  pid_t session_ = -1;
  std::vector<pid_t> recorders_;
};

}  // namespace kestrel::testing_support
