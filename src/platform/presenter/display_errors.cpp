#include "platform/presenter/display_errors.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/os/process_end.h"

namespace kestrel::platform {
namespace {

// Exit code for a player whose display went away under it.
constexpr int kDisplayLostExitCode = 1;

std::atomic<bool> window_gone{false};

// Xlib allows no return from here, and the window's own calls on the dead
// connection could not be trusted to come back either: the terminal and the
// files are put right and the process ends, as after a second signal.
extern "C" int OnDisplayLost(Display*) {
  EmergencyExit(kDisplayLostExitCode, "kstp: the display connection was lost; the player ends\n");
}

// A request on a window that another client destroyed fails; the window is
// gone, so the player ends as when it is closed. Other errors are not fatal.
extern "C" int OnProtocolError(Display*, XErrorEvent* event) {
  if (event->error_code == BadWindow || event->error_code == BadDrawable) window_gone = true;
  if ((event->error_code == BadWindow || event->error_code == BadDrawable) && !QuitRequestedFromOutside()) {
    RequestQuitFromOutside();
    ::alarm(ShutdownLimitSeconds());
  }
  return 0;
}

}  // namespace

bool DisplayWindowGone() { return window_gone.load(); }

void InstallDisplayErrorHandlers() {
  XSetIOErrorHandler(OnDisplayLost);
  XSetErrorHandler(OnProtocolError);
}

}  // namespace kestrel::platform
