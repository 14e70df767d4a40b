/*
 * Turns the text of an input script into timed host events, then releases them as the host's clock
 * reaches them. ParseScript walks the lines and gives each one with content a LineParser, which
 * builds the event or throws with the script's name and the line number, so a bad line stops the
 * script before any action fires. ScriptTimeline then owns the actions, and TakeDue moves those
 * that are due into the host's queue. Times after the panel line stay relative until the panel is
 * first reported as shown.
 */
#include "platform/presenter/script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/os/regular_file.h"

namespace kestrel::platform {

namespace {

// The carriage return counts as a blank, so files with CRLF line ends parse the same.
constexpr std::string_view kBlanks = " \t\r";
constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// Splits off the first word; `rest` keeps what follows, trimmed.
std::string_view NextWord(std::string_view& rest) {
  rest = Trim(rest);
  const auto end = rest.find_first_of(kBlanks);
  // With no blank left, end is npos and substr takes the whole rest. An empty rest gives an empty
  // word, which callers treat as a missing argument.
  const std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : Trim(rest.substr(end));
  return word;
}

// Accepts a word only if all of it is a number that fits T. On failure `out` may already be
// changed ("12ms" stores 12), so callers must not use it then.
template <typename T>
bool ParseInt(std::string_view s, T& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size() && !s.empty();
}

// Turns the action of one line into an event and keeps the line's place for error messages. The
// name is a view, so the parser must not outlive the string behind it.
class LineParser {
 public:
  LineParser(std::string_view name, int line) : name_(name), line_(line) {}

  // Being noreturn lets Action end in a Fail without returning a value.
  [[noreturn]] void Fail(const std::string& what) const {
    throw ScriptError(std::string(name_) + ":" + std::to_string(line_) + ": " + what);
  }

  HostEvent Action(std::string_view action, std::string_view rest) const {
    if (action == "move") return Move(rest);
    if (action == "down" || action == "up") return Button(action == "down", rest);
    if (action == "key") return Key(rest);
    if (action == "snap") {
      if (rest.empty()) Fail("snap needs a file name");
      // The whole rest is the file name, so it may contain blanks: "snap my shot.png" works.
      return SnapEvent{std::string(rest)};
    }
    if (action == "drive-eject") {
      NoArguments(action, rest);
      return EjectEvent{};
    }
    if (action == "insert") {
      if (rest.empty()) Fail("insert needs an image path or demo");
      return InsertEvent{std::string(rest), false};
    }
    if (action == "quit") {
      NoArguments(action, rest);
      return QuitEvent{};
    }
    Fail("unknown action '" + std::string(action) +
         "' (expected move, down, up, key, snap, drive-eject, insert or quit)");
  }

 private:
  void NoArguments(std::string_view action, std::string_view rest) const {
    if (!rest.empty()) Fail(std::string(action) + " takes no arguments");
  }

  HostEvent Move(std::string_view rest) const {
    MoveEvent move;
    const auto xs = NextWord(rest);
    const auto ys = NextWord(rest);
    // A third word is left in `rest` and fails the line. The numbers are not checked against the
    // screen size here.
    if (!ParseInt(xs, move.x) || !ParseInt(ys, move.y) || !rest.empty()) Fail("move needs two numbers: move X Y");
    return move;
  }

  HostEvent Button(bool down, std::string_view rest) const {
    const auto which = NextWord(rest);
    ButtonEvent button{0, down};
    if (which == "left") button.bit = mouse_button::kLeft;
    if (which == "right") button.bit = mouse_button::kRight;
    if (which == "middle") button.bit = mouse_button::kMiddle;
    // Bit 0 stands for no button, so a missing or unknown word is caught here.
    if (button.bit == 0 || !rest.empty()) Fail(std::string(down ? "down" : "up") + " needs left, right or middle");
    return button;
  }

  HostEvent Key(std::string_view rest) const {
    const auto name = NextWord(rest);
    if (name.empty() || !rest.empty()) Fail("key needs one key name, e.g. key esc");
    const auto codes = ParseKeyName(name);
    if (!codes) Fail("unknown key '" + std::string(name) + "'");
    return KeyEvent{*codes};
  }

  std::string_view name_;
  int line_;
};

}  // namespace

constexpr std::int64_t kLongestScriptMs = std::int64_t{24} * 60 * 60 * 1000;

std::vector<ScriptAction> ParseScript(std::string_view text, std::string_view name) {
  std::vector<ScriptAction> actions;
  int line_number = 0;
  std::int64_t last_time = 0;
  bool after_panel = false;
  // A search that finds no newline sets pos to size + 1, which ends the loop: "a\nb" has size 3
  // and pos goes 0, 2, 4.
  for (std::size_t pos = 0; pos <= text.size();) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;

    line = Trim(line);
    // Skipped lines have already been counted, so error messages give the line number an editor
    // shows.
    if (line.empty() || line.front() == '#') continue;
    const LineParser parser(name, line_number);
    std::string_view rest = line;
    const auto time_word = NextWord(rest);
    if (time_word == "panel") {
      if (!rest.empty()) parser.Fail("panel stands alone on its line: the times after it count from the panel");
      if (after_panel) parser.Fail("a script has one panel line");
      after_panel = true;
      // Times start again from the panel, so "500 key esc", "panel", "100 key esc" is in order.
      last_time = 0;
      continue;
    }
    std::int64_t time_ms = 0;
    if (!ParseInt(time_word, time_ms) || time_ms < 0) {
      parser.Fail("a line starts with its time in ms, e.g. '500 key esc', or is a panel line; found '" +
                  std::string(time_word) + "'");
    }
    if (time_ms > kLongestScriptMs) {
      // Virtual time would run through every second up to it: a run that never ends.
      parser.Fail("time " + std::to_string(time_ms) + " is past the longest a script runs, " +
                  std::to_string(kLongestScriptMs) + " ms (a day)");
    }
    // Equal times are allowed; such actions fire in line order.
    if (time_ms < last_time) {
      parser.Fail("time " + std::to_string(time_ms) + " is before the previous line's " + std::to_string(last_time));
    }
    const auto action = NextWord(rest);
    if (action.empty()) parser.Fail("no action after the time");
    actions.push_back({time_ms, line_number, parser.Action(action, rest), after_panel});
    last_time = time_ms;
  }
  return actions;
}

std::vector<ScriptAction> LoadScript(const std::string& path) {
  // Opened without blocking (a FIFO or a device is refused) and read only up
  // to a size no hand-written script comes near, so /dev/zero cannot eat memory.
  std::string text;
  std::string error;
  if (!ReadRegularFile(path, kMaxScriptBytes, text, error)) throw ScriptError("cannot read script: " + error);
  return ParseScript(text, path);
}

namespace {

// What the panel's main loop is there to read.
bool IsPanelInput(const HostEvent& event) {
  return std::holds_alternative<MoveEvent>(event) || std::holds_alternative<ButtonEvent>(event) ||
         std::holds_alternative<KeyEvent>(event);
}

}  // namespace

ScriptTimeline::ScriptTimeline(std::vector<ScriptAction> actions, std::string name, Warn warn)
    : actions_(std::move(actions)), name_(std::move(name)), warn_(std::move(warn)) {
  if (!warn_) warn_ = [](const std::string& message) { std::fprintf(stderr, "kstp: %s\n", message.c_str()); };
}

std::optional<std::int64_t> ScriptTimeline::DueMs(const ScriptAction& action) const {
  if (!action.after_panel) return std::max(action.time_ms, last_due_ms_);
  if (!panel_shown_ms_) return std::nullopt;
  // The panel may be shown before earlier actions have fired. If it appears at 300 and the last
  // action was due at 500, a line at 100 after the panel would be due at 400; it is raised to 500
  // so that time does not run backwards.
  return std::max(*panel_shown_ms_ + action.time_ms, last_due_ms_);
}

std::optional<std::int64_t> ScriptTimeline::next_due_ms() const {
  if (done()) return std::nullopt;
  return DueMs(actions_[next_]);
}

void ScriptTimeline::TakeDue(std::int64_t elapsed_ms, bool panel_shown, std::deque<HostEvent>& due) {
  // Only the first report sets the moment, and it is set before the loop so that a time of 0 after
  // the panel fires in this same call.
  if (panel_shown && !panel_shown_ms_) panel_shown_ms_ = elapsed_ms;
  while (!done()) {
    const ScriptAction& action = actions_[next_];
    const auto due_ms = DueMs(action);
    // Stops rather than skips: an action still waiting for its time or the panel holds back those
    // behind it, which keeps script order.
    if (!due_ms || *due_ms > elapsed_ms) break;
    // Actions after the panel line cannot reach this without the panel, so the warning concerns
    // only those counted from the start.
    if (!panel_shown_ms_ && IsPanelInput(action.event)) {
      warn_(name_ + ":" + std::to_string(action.line) + ": this action at " + std::to_string(*due_ms) +
            " ms comes before the panel is shown; put a line 'panel' before it to count its time from the panel");
    }
    due.push_back(action.event);
    // Keeps the due time, not elapsed_ms, so a late call does not push back the actions that
    // follow.
    last_due_ms_ = *due_ms;
    ++next_;
  }
}

}  // namespace kestrel::platform
