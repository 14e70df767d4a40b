// The host the machine runs on: a presenter (an SDL2 window, or headless) that
// shows the VGA's picture with the mouse pointer over it, turns window and
// script input into mouse, keyboard and drive events, paces the program's
// polling loops and carries the quit request (window close, SIGINT, SIGTERM,
// the script's quit). A headless script that ends without quit asks to quit
// one second of clock time after its last action, so a run never hangs.
//
// The window is made when the VGA first enters the graphics mode, so a run
// that ends on the console touches no video system. Input is taken in once a
// turn of the program's loop; only what changed is presented, at most 60
// times a second; a turn that finds nothing to do waits until the next thing
// is due: input, a wake-up, a script action, a wait source's deadline.
// Built by the presenter library (kestrel_presenter).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard/keyboard.h"
#include "platform/mouse/mouse.h"
#include "platform/mscdex/drive_buttons.h"
#include "platform/os/clock.h"
#include "platform/os/event_pump.h"
#include "platform/os/wake_signal.h"
#include "platform/presenter/media_key.h"
#include "platform/presenter/png_snapshot.h"
#include "platform/presenter/wait_source.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

struct HostOptions {
  enum class Video { kWindow, kHeadless };
  Video video = Video::kWindow;
  // What the window frames: the panel's rows, or the whole screen (KESTREL_FRAME).
  enum class Frame { kPanel, kScreen };
  Frame frame = Frame::kPanel;
  std::optional<std::string> script_path;
  int scale = 0;             // 0: the largest that fits the screen (KESTREL_SCALE)
  std::string snapshot_dir;  // where F12 saves PNGs; empty: the current folder
  std::string title = "Kestrel";
};

// Reads KESTREL_VIDEO (window | headless; unset: window), KESTREL_SCRIPT,
// KESTREL_SCALE (1 to 8; unset: automatic) and KESTREL_FRAME (panel | screen;
// unset: panel) through `lookup`. Throws
// std::runtime_error naming the variable for a value it cannot use. The
// snapshot folder is left for the caller (the configuration folder).
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
HostOptions HostOptionsFromEnvironment(const EnvironmentLookup& lookup);

// Headless scripted runs go by the virtual clock, so they run faster than real time.
inline bool WantsVirtualClock(const HostOptions& options) {
  return options.video == HostOptions::Video::kHeadless && options.script_path.has_value();
}

class Host : public EventPump {
 public:
  // Shows the current picture now (a no-op headless).
  virtual void Present() = 0;
  // Writes the screen as shown (palette applied, the pointer when it is shown) as a PNG.
  virtual bool Snapshot(const std::string& path) = 0;
  // Asks the program to end, as the window's close button does.
  virtual void RequestQuit() = 0;
  // True once every action of the script has fired (and always without a script).
  virtual bool ScriptDone() const = 0;
  // The integer scale the window shows the picture at (1 headless, or before the window is made).
  virtual int scale() const = 0;
  // Raised from any thread, it ends the host's current wait.
  virtual const WakeSignal& wake_signal() const = 0;
  // Watched by every wait from now on; `source` must stay alive until removed.
  virtual void AddWaitSource(WaitSource& source) = 0;
  virtual void RemoveWaitSource(WaitSource& source) = 0;

  // A left click as a user gives it: the pointer to (x, y) in screen pixels,
  // the button held for a loop pass or more, then the pointer back where it
  // was. Clicks asked for in a row follow one another.
  virtual void ClickAt(int x, int y) = 0;
  // No mouse button is held and no input waits or is under way: a click
  // asked for now breaks no press of the user's. While a click is under way
  // the window's own input waits behind it.
  virtual bool InputIdle() const = 0;
  // The window's title from now on (a no-op headless).
  virtual void SetWindowTitle(const std::string& title) = 0;
  // The window's icon, now or once it is made (a no-op headless).
  virtual void SetWindowIcon(const RgbImage& icon) = 0;
  // Brings the window to the front (a no-op headless).
  virtual void RaiseWindow() = 0;
  // Media keys pressed in the window go to `listener` (empty: ignored).
  virtual void SetMediaKeyListener(std::function<void(MediaKey)> listener) = 0;
};

// Throws std::runtime_error with a message for the user: a script that cannot
// be read, or a line of it that is malformed or names an unknown action (the
// message names the line). A window that cannot be opened throws the same out
// of the mode set that asks for it (or here, when `vga` is in the graphics
// mode already). Installs the VGA's mode listener, the
// Mouse's pump and warp listener; `drive` may be null (drive actions are then
// ignored with a note on stderr).
std::unique_ptr<Host> CreateHost(const HostOptions& options, Clock& clock, Vga& vga, Mouse& mouse, Keyboard& keyboard,
                                 DriveButtons* drive);

}  // namespace kestrel::platform
