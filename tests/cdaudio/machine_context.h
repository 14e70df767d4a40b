// A fresh machine, runtime and program context for one test, with a
// configuration file in a temporary folder of its own.
#pragma once

#include <filesystem>
#include <string>

#include "support/program_rig.h"

namespace kestrel::testing {

using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// The console also goes to stdout, as a program's would.
struct MachineContext : testing_support::ProgramRig {
  MachineContext() : ProgramRig(platform::Runtime::Options{}) {}

  TempFolder folder;
  std::filesystem::path configPath = folder.path() / "KSTP.INI";

  // Binds the configuration file to `configPath`, holding `content`.
  void UseConfig(const std::string& content) {
    WriteBytes(configPath, content);
    ctx.config.configFile.Assign(configPath.string());
  }
};

}  // namespace kestrel::testing
