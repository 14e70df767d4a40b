// A fresh machine, runtime and program context for one test, with a
// configuration file in a temporary folder of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/program_rig.h"

namespace kestrel::testing {

using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// The console also goes to stdout, as a program's would. The drive's disc
// carries `discTitles`.
struct MachineContext : testing_support::ProgramRig {
  MachineContext() : ProgramRig(WithDiscTitles()) {}

  std::optional<platform::DiscTitles> discTitles;
  TempFolder folder;
  std::filesystem::path configPath = folder.path() / "KSTP.INI";

  // Binds the configuration file to `configPath`, holding `content`.
  void UseConfig(const std::string& content) {
    WriteBytes(configPath, content);
    ctx.config.configFile.Assign(configPath.string());
  }

 private:
  platform::Runtime::Options WithDiscTitles() {
    platform::Runtime::Options options;
    options.disc_titles = [this] { return discTitles; };
    return options;
  }
};

}  // namespace kestrel::testing
