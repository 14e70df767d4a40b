// The timed input script of KESTREL_SCRIPT: one action a line, "TIME ACTION ...",
// TIME in ms since the start. Actions: move X Y, down|up left|right|middle,
// key NAME, snap FILE.png, drive-eject, insert PATH|demo, quit. A line that
// says only "panel" waits for the panel to be shown: the times after it count
// from that moment, so a script does not depend on how long the console start
// takes. Blank lines and lines starting with # are ignored. The whole file is
// parsed before the run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/presenter/host_event.h"

namespace kestrel::platform {

struct ScriptAction {
  std::int64_t time_ms = 0;  // since the start, or since the panel was shown
  int line = 0;
  HostEvent event;
  bool after_panel = false;  // the action follows the script's panel line
};

// Thrown with "NAME:LINE: what is wrong" for a line that cannot run.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Times never go backwards from line to line, so the actions come out in firing order.
std::vector<ScriptAction> ParseScript(std::string_view text, std::string_view name);
// Reads and parses a script file; throws ScriptError when it cannot be read.
std::vector<ScriptAction> LoadScript(const std::string& path);

// When each action of a script fires, on the host's clock (ms since the
// start). The actions fire in script order; those after the panel line wait
// until the host first reports the panel as shown, and count from then. A
// mouse or key action that fires before the panel is shown is reported once,
// with its line, through `warn` (by default on stderr): on the console the
// program reads no mouse and the panel's pointer is not placed yet.
class ScriptTimeline {
 public:
  using Warn = std::function<void(const std::string& message)>;
  ScriptTimeline(std::vector<ScriptAction> actions, std::string name, Warn warn = {});

  // Appends to `due`, in order, the actions due at `elapsed_ms`.
  void TakeDue(std::int64_t elapsed_ms, bool panel_shown, std::deque<HostEvent>& due);
  bool done() const { return next_ >= actions_.size(); }
  // When the next action is due; nullopt when none is left or it waits for
  // the panel.
  std::optional<std::int64_t> next_due_ms() const;
  // When the last action was due; 0 before the first.
  std::int64_t last_due_ms() const { return last_due_ms_; }

 private:
  std::optional<std::int64_t> DueMs(const ScriptAction& action) const;

  std::vector<ScriptAction> actions_;
  std::string name_;
  Warn warn_;
  std::size_t next_ = 0;
  std::optional<std::int64_t> panel_shown_ms_;
  std::int64_t last_due_ms_ = 0;
};

}  // namespace kestrel::platform
