// bench_idle_window [SECONDS]: opens the player's window on a private Xvfb,
// shows a picture with the pointer, and reads the mouse in a tight loop as the
// player's main loop does, for SECONDS (default 10) of wall time. Prints the
// CPU use of this process and of the X server, in percent of one core.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "mouse/mouse_calls.h"
#include "platform/presenter/host.h"
#include "presenter/xvfb_server.h"
#include "support/process_cpu.h"

namespace {

using namespace kestrel::platform;
using namespace kestrel::mouse;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double OtherCpuSeconds(pid_t pid) { return kestrel::bench::ProcessCpuSeconds(pid); }

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!testing_support::XvfbInstalled()) {
    std::cerr << "bench_idle_window: Xvfb is not installed\n";
    return 1;
  }
  testing_support::XvfbServer xvfb(1280, 1024);
  if (xvfb.display().empty()) {
    std::cerr << "bench_idle_window: Xvfb did not start\n";
    return 1;
  }
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);

  RealClock clock;
  Machine machine;
  Vga vga;
  Mouse mouse;
  Keyboard keyboard;
  mouse.Install(machine);
  vga.SetGraphicsMode(true);
  for (int y = 144; y <= 288; ++y) {
    for (int x = 0; x < Vga::kWidth; ++x) vga.SetPixel(x, y, static_cast<std::uint8_t>(1 + (x / 40) % 15));
  }
  HostOptions options;
  options.video = HostOptions::Video::kWindow;
  auto host = CreateHost(options, clock, vga, mouse, keyboard, nullptr);
  std::int16_t buttons = 0;
  ResetMouse(machine, buttons);
  SetMouseVerticalRange(machine, 144, 286);
  MoveMouse(machine, 30, 164);
  ShowMouse(machine);

  // Let the window map and draw before measuring.
  std::int16_t x = 0, y = 0;
  for (int i = 0; i < 50; ++i) ReadMouse(machine, x, y);

  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = ProcessCpuSeconds();
  const double server_start = OtherCpuSeconds(xvfb.pid());
  long reads = 0;
  const auto budget = std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() - wall_start < budget) {
    ReadMouse(machine, x, y);
    ++reads;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double cpu = ProcessCpuSeconds() - cpu_start;
  const double server = OtherCpuSeconds(xvfb.pid()) - server_start;

  std::printf("idle window at scale %d, %.1f s: %ld mouse reads (%.0f a second)\n", host->scale(), wall, reads,
              static_cast<double>(reads) / wall);
  std::printf("player process: %.2f%% of one core (goal: under 5%%)\n", 100.0 * cpu / wall);
  std::printf("X server:       %.2f%% of one core\n", 100.0 * server / wall);
  return 0;
}
