// A fresh machine, runtime and program context for one test, with a
// configuration file in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/graphics/graphics.h"
#include "platform/host/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "platform/vga/vga.h"
#include "player/context.h"

namespace kestrel::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct MachineContext {
  platform::Machine machine;
  platform::VirtualClock clock;
  platform::Keyboard keyboard;
  platform::Vga vga;
  platform::Graphics gfx{vga};
  platform::Runtime runtime{platform::Runtime::Options{}, clock, keyboard, vga, nullptr};
  Context ctx{machine, runtime, gfx};
  TempFolder folder;
  std::filesystem::path configPath = folder.path() / "KSTP.INI";

  // Binds the configuration file to `configPath`, holding `content`.
  void UseConfig(const std::string& content) {
    WriteBytes(configPath, content);
    ctx.config.configFile.Assign(configPath.string());
  }
};

}  // namespace kestrel::testing
