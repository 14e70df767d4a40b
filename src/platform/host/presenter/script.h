// The timed input script of KESTREL_SCRIPT: one action a line, "TIME ACTION ...",
// TIME in ms since the start. Actions: move X Y, down|up left|right|middle,
// key NAME, snap FILE.png, drive-eject, insert PATH|demo, quit. Blank lines and
// lines starting with # are ignored. The whole file is parsed before the run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/presenter/host_event.h"

namespace kestrel::platform {

struct ScriptAction {
  std::int64_t time_ms = 0;
  int line = 0;
  HostEvent event;
};

// Thrown with "NAME:LINE: what is wrong" for a line that cannot run.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Times never go backwards from line to line, so the actions come out in firing order.
std::vector<ScriptAction> ParseScript(std::string_view text, std::string_view name);
// Reads and parses a script file; throws ScriptError when it cannot be read.
std::vector<ScriptAction> LoadScript(const std::string& path);

}  // namespace kestrel::platform
