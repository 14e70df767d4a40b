// A fresh context on a virtual clock whose console goes only to its log,
// and a folder of its own for the configuration file.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "runtime/file_fixture.h"
#include "support/program_rig.h"

namespace kestrel::testing {

struct ConfigRig : testing_support::WithTempFolder, testing_support::ProgramRig {
  // `args` follow argument zero, the program in the rig's folder.
  explicit ConfigRig(const std::vector<std::string>& args = {})
      : ProgramRig(testing_support::QuietConsole(dir / "kstp.exe", args)) {}

  std::string Ini() const { return dir / "kstp.INI"; }
  std::string Ibk() const { return dir / "kstp.IBK"; }
  std::string BasePath() const { return dir / "kstp."; }

  // Runs `step`; gives the exit code it ended with, or -1 when it returned.
  template <typename F>
  int ExitCodeOf(F&& step) {
    try {
      step();
    } catch (const platform::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
};

inline bool IsRuntimeError(const std::string& console, int error) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", error);
  return std::regex_search(console, std::regex(std::string(head) + R"([0-9A-F]{4}:[0-9A-F]{4}\.\r\n$)"));
}

}  // namespace kestrel::testing
