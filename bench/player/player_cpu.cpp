// bench_player_cpu [SECONDS]: runs the built kstp in its window on a private
// Xvfb, clicks Play on the demo disc with xdotool, and prints the CPU use of
// the player (and of the X server) over SECONDS (default 10) of playing, in
// percent of one core. Audio goes through SDL's disk driver, paced in real
// time, to /dev/null. Prints, never asserts; the goal is under 5%.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "presenter/xvfb_server.h"
#include "support/process_cpu.h"

namespace {

using kestrel::platform::testing_support::XvfbInstalled;
using kestrel::platform::testing_support::XvfbServer;

double CpuSeconds(pid_t pid) { return kestrel::bench::ProcessCpuSeconds(pid); }

int Shell(const std::string& display, const std::string& command) {
  return std::system(("DISPLAY=" + display + " " + command).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!XvfbInstalled()) {
    std::cerr << "bench_player_cpu: Xvfb is not installed\n";
    return 1;
  }
  const XvfbServer x(1280, 1024);
  if (x.display().empty()) {
    std::cerr << "bench_player_cpu: Xvfb did not start\n";
    return 1;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "kestrel-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;

  const pid_t player = ::fork();
  if (player == 0) {
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("KESTREL_HOME", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::setenv("KESTREL_VIDEO", "window", 1);
    ::setenv("KESTREL_SCALE", "1", 1);
    ::setenv("KESTREL_FRAME", "screen", 1);
    ::setenv("KESTREL_CD", "demo", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::unsetenv("KESTREL_WAV");
    ::unsetenv("KESTREL_SCRIPT");
    // The player's console text is not the measure; dup2 is safe after fork.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execl(KESTREL_KSTP_PATH, KESTREL_KSTP_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }

  int status = 1;
  if (Shell(x.display(), "timeout 20 xdotool search --sync --name Kestrel >/dev/null") != 0) {
    std::cerr << "bench_player_cpu: no Kestrel window\n";
  } else {
    // Past the start-up pauses and the fade-in, then Play.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Shell(x.display(), "xdotool search --name Kestrel mousemove --window %1 34 190 click 1");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    const double player_before = CpuSeconds(player);
    const double server_before = CpuSeconds(x.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double player_cpu = CpuSeconds(player) - player_before;
    const double server_cpu = CpuSeconds(x.pid()) - server_before;
    std::printf("playing the demo disc in a window for %.1f s\n", wall);
    std::printf("  kstp:      %5.2f s CPU = %5.2f%% of one core (goal: under 5%%)\n", player_cpu,
                100.0 * player_cpu / wall);
    std::printf("  X server:  %5.2f s CPU = %5.2f%% of one core\n", server_cpu, 100.0 * server_cpu / wall);
    status = 0;
  }
  ::kill(player, SIGTERM);
  ::waitpid(player, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
