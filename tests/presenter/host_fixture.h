// A headless host over a virtual clock with the real VGA, mouse and keyboard,
// and a drive that records what the host asked of it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mouse/mouse_calls.h"
#include "platform/machine/machine.h"
#include "platform/presenter/host.h"

namespace kestrel::platform::testing_support {
using namespace kestrel::mouse;

class RecordingDrive : public DriveButtons {
 public:
  void PressEject() override { calls.push_back("eject"); }
  bool Insert(const std::string& what) override {
    calls.push_back("insert " + what);
    return true;
  }
  bool InsertAndClose(const std::string& path) override {
    calls.push_back("insert+close " + path);
    return true;
  }
  std::vector<std::string> calls;
};

inline std::filesystem::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::path(::testing::TempDir()) / "kestrel_host" / info->test_suite_name() / info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

class HostRig {
 public:
  // In the graphics mode, as the player is whenever its window is shown.
  HostRig() {
    mouse.Install(machine);
    vga.SetGraphicsMode(true);
  }

  // A headless host; with `script` set, that text is the script file.
  void Start(std::optional<std::string> script, Clock* use_clock = nullptr) {
    HostOptions options;
    options.video = HostOptions::Video::kHeadless;
    options.snapshot_dir = (dir / "snaps").string();
    if (script) {
      const auto path = dir / "script.txt";
      std::ofstream(path) << *script;
      options.script_path = path.string();
    }
    host = CreateHost(options, use_clock ? *use_clock : clock, vga, mouse, keyboard, &drive);
  }

  // The program's mouse read, which polls the host.
  std::uint16_t Read() {
    std::int16_t x = 0, y = 0;
    return ReadMouse(machine, x, y);
  }

  // A read on the real clock that lasts at most about `limit`: an idle wait
  // has no end of its own, so a test reading until the window settles has
  // the wake signal of the host that `reading` is raised for it.
  std::uint16_t ReadAtMost(Host& reading, std::chrono::milliseconds limit = std::chrono::milliseconds(200)) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread waker([&] {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, limit, [&] { return done; })) reading.wake_signal().Raise();
    });
    const auto finish = [&] {
      {
        std::lock_guard lock(m);
        done = true;
      }
      cv.notify_all();
      waker.join();
    };
    std::uint16_t buttons = 0;
    try {
      buttons = Read();
    } catch (...) {
      finish();
      throw;
    }
    finish();
    return buttons;
  }

  std::filesystem::path dir = TestDir();
  VirtualClock clock;
  Machine machine;
  Vga vga;
  Mouse mouse;
  Keyboard keyboard;
  RecordingDrive drive;
  std::unique_ptr<Host> host;
};

}  // namespace kestrel::platform::testing_support
