#include "platform/host/presenter/display_errors.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/host/process_end.h"

namespace kestrel::platform {
namespace {

constexpr char kLostLine[] = "kstp: the display connection was lost; the player ends\n";
// Exit code for a player whose display went away before its shutdown could run.
constexpr int kDisplayLostExitCode = 1;
// The shutdown gets as long as after a signal.
constexpr unsigned kShutdownLimitSeconds = 2;

// The display of our window once Xlib has been told not to end the process
// when it is lost.
std::atomic<Display*> survivable{nullptr};

// Lets Xlib's call return instead of ending the process: the display is
// dead from here on, and every later call on it returns at once.
extern "C" void KeepRunning(Display*, void*) {}

extern "C" int OnDisplayLost(Display* display) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    if (::write(STDERR_FILENO, kLostLine, sizeof kLostLine - 1) < 0) {
      // Nowhere left to say it.
    }
  }
  if (display != survivable.load()) EmergencyExit(kDisplayLostExitCode, nullptr);
  // The player shuts down as when the window is closed, with its closing
  // lines; should that not get through in time, the time limit ends it.
  RequestQuitFromOutside();
  ::alarm(kShutdownLimitSeconds);
  return 0;
}

// A request on a window that another client destroyed fails; the window is
// gone, so the player ends as when it is closed. Other errors are not fatal.
extern "C" int OnProtocolError(Display*, XErrorEvent* event) {
  if (event->error_code == BadWindow || event->error_code == BadDrawable) RequestQuitFromOutside();
  return 0;
}

// The first event of a window tells which display it lives on.
extern "C" int WatchForWindow(void*, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT || survivable.load() != nullptr) return 0;
  SDL_Window* window = SDL_GetWindowFromID(event->window.windowID);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  XSetIOErrorExitHandler(info.info.x11.display, KeepRunning, nullptr);
  survivable.store(info.info.x11.display);
  return 0;
}

}  // namespace

void InstallDisplayErrorHandlers() {
  XSetIOErrorHandler(OnDisplayLost);
  XSetErrorHandler(OnProtocolError);
  static bool watching = false;
  if (!watching && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    watching = true;
    SDL_AddEventWatch(WatchForWindow, nullptr);
  }
}

}  // namespace kestrel::platform
