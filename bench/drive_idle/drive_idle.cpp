// bench_drive_idle [SECONDS]: the built player's panel, idle, with a disc in
// the emulated drive, under a private Xvfb; once with the drive polled, once
// with the kernel watching the disc (events_poll_msecs set, udev's change
// events). Prints, for SECONDS (default 10) of each, the wake-ups a second of
// every thread (context switches from /proc) and the system calls a second
// of the whole process (strace -f -c).
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "drive_emulator/emulated_drive.h"
#include "e2e/e2e_support.h"
#include "presenter/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using kestrel::drive_emulator::EmulatedDrive;
using Clock = std::chrono::steady_clock;

struct ThreadCount {
  std::string name;
  long switches = 0;
};

// Voluntary and involuntary context switches of every thread of `pid`.
std::map<std::string, ThreadCount> Switches(pid_t pid) {
  std::map<std::string, ThreadCount> threads;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    ThreadCount count;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) count.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.find("ctxt_switches:") != std::string::npos)
        count.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    threads[task.path().filename().string()] = count;
  }
  return threads;
}

// strace -f -c on `pid` for `seconds`; its summary table.
std::string CountCalls(pid_t pid, double seconds, const fs::path& out) {
  const std::string line = "timeout -s INT " + std::to_string(seconds) + " strace -f -c -o " + out.string() + " -p " +
                           std::to_string(pid) + " 2>/dev/null";
  if (std::system(line.c_str()) == -1) return {};
  return kestrel::e2e::ReadFile(out);
}

// The "total" row's calls of strace's summary; -1 when there is none.
long TotalCalls(const std::string& summary) {
  std::istringstream in(summary);
  for (std::string line; std::getline(in, line);) {
    if (line.find("total") == std::string::npos) continue;
    std::istringstream row(line);
    double percent = 0, seconds = 0;
    long usecs = 0, calls = 0;
    if (row >> percent >> seconds >> usecs >> calls) return calls;
  }
  return -1;
}

void Measure(const char* mode, int events_poll_msecs, double seconds) {
  kestrel::e2e::TempDir home;
  const fs::path disc =
      kestrel::drive_emulator::WriteDisc(home.path(), "disc", {.tracks = {{.sectors = 750}, {.sectors = 750}}});
  EmulatedDrive drive({.disc = disc, .events_poll_msecs = events_poll_msecs});
  kestrel::platform::testing_support::XvfbServer x(1280, 1024);
  if (x.display().empty()) {
    std::fprintf(stderr, "bench_drive_idle: Xvfb did not start\n");
    return;
  }
  std::map<std::string, std::string> env{{"KESTREL_HOME", home.path().string()},
                                         {"KESTREL_VIDEO", "window"},
                                         {"KESTREL_SCALE", "1"},
                                         {"KESTREL_CD", "/dev/sr0"},
                                         {"KESTREL_SB", "none"},
                                         {"KESTREL_MPRIS", "0"},
                                         {"XDG_CONFIG_HOME", (home / "xdg").string()},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"DISPLAY", x.display()}};
  kestrel::e2e::Child player(kestrel::e2e::KstpPath(), {}, drive.With(env));
  // Taken in: the drive has answered the table; then a while to settle.
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       drive.Count("packets") == 0 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));

  const long ioctls_before = drive.Count("ioctls");
  const long packets_before = drive.Count("packets");
  const auto before = Switches(player.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const auto after = Switches(player.pid());
  const double ioctls = static_cast<double>(drive.Count("ioctls") - ioctls_before) / wall;
  const double packets = static_cast<double>(drive.Count("packets") - packets_before) / wall;
  const std::string summary = CountCalls(player.pid(), seconds, home / "strace.txt");

  std::printf("== %s (events_poll_msecs %d), %.1f s idle with a disc in\n", mode, events_poll_msecs, wall);
  long total = 0;
  for (const auto& [tid, count] : after) {
    const auto was = before.find(tid);
    const long woke = count.switches - (was != before.end() ? was->second.switches : 0);
    total += woke;
    std::printf("  thread %-8s %-16s %8.1f wake-ups a second\n", tid.c_str(), count.name.c_str(),
                static_cast<double>(woke) / wall);
  }
  std::printf("  all threads                %8.1f wake-ups a second\n", static_cast<double>(total) / wall);
  std::printf("  drive: %.1f ioctls and %.1f MMC commands a second\n", ioctls, packets);
  const long calls = TotalCalls(summary);
  if (calls >= 0) {
    std::printf("  system calls: %.1f a second (strace -f -c)\n%s", static_cast<double>(calls) / seconds,
                summary.c_str());
  } else {
    std::printf("  system calls: strace gave no summary\n");
  }
  player.Signal(SIGTERM);
  player.Wait(60);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!kestrel::platform::testing_support::XvfbInstalled()) {
    std::fprintf(stderr, "bench_drive_idle: Xvfb is not installed\n");
    return 1;
  }
  Measure("polling", 0, seconds);
  Measure("events", 2000, seconds);
  return 0;
}
