// What a DOS compiler's runtime gave the program: console text (in text mode
// the terminal's output stream; in the graphics phase routed through the VGA
// BIOS into 8 x 16 cells), Delay, KeyPressed/ReadKey, the command-line
// arguments, the environment, the break check, and ending the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/discs/disc_titles.h"
#include "platform/keyboard/keyboard.h"
#include "platform/os/clock.h"
#include "platform/os/event_pump.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

// Thrown by Halt; main turns it into the process exit code.
struct ProgramExit {
  int code;
};

using Environment = std::map<std::string, std::string, std::less<>>;
Environment CaptureEnvironment();

// Argument zero in DOS form: the executable's absolute path with ".exe" added
// when its file name has no three-letter extension, in the folder that keeps
// the program's files. KESTREL_HOME names that folder. Otherwise an installed
// copy uses $XDG_CONFIG_HOME/kestrel/ (default ~/.config/kestrel/), created if
// missing; only a copy in its build tree (kBuildTreeMarker beside it) or a
// portable one (its .INI file already beside it) keeps its files beside
// itself, and then only when that folder takes new files. A run that only
// prints its usage passes kLookOnly and so makes nothing on disk.
enum class ConfigFolder { kCreate, kLookOnly };
std::string ResolveProgramPath(const std::string& executable_path, const Environment& env,
                               ConfigFolder folder_use = ConfigFolder::kCreate);
// The build writes this file beside the program it builds; installs never carry it.
inline constexpr const char* kBuildTreeMarker = "kestrel-build-tree";

class Runtime {
 public:
  struct Options {
    std::vector<std::string> args;  // args[0] is argument zero in DOS form
    Environment env;
    bool stdout_is_terminal = false;
    std::FILE* output = stdout;       // null: the console log only (tests)
    std::FILE* diagnostics = stderr;  // notes beside the console; null: none
    // The titles of the disc the drive holds now; unset: the machine has none.
    std::function<std::optional<DiscTitles>()> disc_titles = nullptr;
  };

  Runtime(Options options, Clock& clock, Keyboard& keyboard, Vga& vga, EventPump* pump);
  ~Runtime();  // shows a hidden terminal cursor again
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Console. Text is bytes in the PC code page; "\r" and "\n" move the cursor.
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  void GotoXY(int column, int row);  // both from 1
  void ClrEol();
  void TextColor(int colour);
  int text_colour() const { return text_colour_; }
  void RouteConsoleToBios(bool on);
  bool console_on_bios() const { return bios_output_; }
  void SetBreakCheck(bool on) { break_check_ = on; }
  void SetTerminalCursorVisible(bool visible);
  void Flush();
  // A note for the user beside the console (stderr), never on the screen.
  void Report(std::string_view note);

  // Time and keyboard.
  void Delay(int ms);
  Clock& clock() { return clock_; }
  // The host's event pump (null in tests without a host): the graphics phase
  // arms the quit request on it.
  EventPump* pump() { return pump_; }
  bool KeyPressed();
  std::uint8_t ReadKey();

  // Command line and environment.
  int ParamCount() const;
  std::string ParamStr(int n) const;  // "" when absent
  std::optional<std::string> GetEnv(std::string_view name) const;
  const Environment& env() const { return options_.env; }

  // The titles the disc in the drive carries, as its drive read them, for
  // filing a disc seen for the first time; nothing without a disc or a drive.
  std::optional<DiscTitles> LoadedDiscTitles() const;

  [[noreturn]] void Halt(int exit_code);
  // The fatal error report: "Runtime error NNN at SSSS:OOOO." straight to the
  // console (whatever the screen shows), then Halt(error). `location` is the
  // fixed code location of the failing call site, segment in the high word.
  [[noreturn]] void RunError(int error, std::uint32_t location);

  // Everything written to the console in text mode, for tests.
  const std::string& console_log() const { return console_log_; }

 private:
  void Emit(std::string_view bytes, bool text = true);  // text = false: a terminal control sequence
  void WriteText(std::string_view text);
  void WriteBios(std::string_view text);
  void BiosNextRow();

  Options options_;
  Clock& clock_;
  Keyboard& keyboard_;
  Vga& vga_;
  EventPump* pump_;
  bool bios_output_ = false;
  bool break_check_ = true;
  void NoteTerminalState();

  bool cursor_hidden_ = false;
  int text_colour_ = 7;
  int column_ = 1, row_ = 1;
  bool stream_at_line_start_ = true;
  std::string console_log_;
};

}  // namespace kestrel::platform
