// The SDL2 window: the framed rows of the 640 x 480 screen shown at an
// integer scale through the window's own surface (no 3D stack on X11; SDL's
// Wayland driver makes every window an EGL one), resizable,
// F11 full screen, the picture letterboxed at the largest
// integer scale that fits, the host's cursor hidden over it. Turns SDL events into host events, with mouse
// positions mapped back to screen pixels.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/presenter/frame.h"
#include "platform/presenter/framing.h"
#include "platform/presenter/host_event.h"
#include "platform/presenter/png_snapshot.h"
#include "platform/vga/dirty_region.h"

struct wl_display;

namespace kestrel::platform {

// Where the picture sits in the window's pixels: screen pixel (x, y) from
// window pixel (origin_x + x * scale, origin_y + y * scale); only the rows
// of `view` are shown.
struct WindowLayout {
  int scale = 1;
  int origin_x = 0, origin_y = 0;
  ViewRows view = kWholeScreen;
};
// The largest integer scale at which the rows of `view` fit `width` x
// `height` (at least 1), centred.
WindowLayout LayoutFor(int width, int height, ViewRows view = kWholeScreen);
// The scale for a new window: `requested` when it is set (KESTREL_SCALE),
// else the largest whose window (`view_height` rows) fits the usable screen
// area, title bar included.
int PickScale(int requested, int usable_width, int usable_height, int view_height = Vga::kHeight);
// What a window shows: its frame, or at full screen what the framing gives
// it there (the panel's rows at the largest scale the screen holds, the
// whole screen once something is drawn outside them).
inline ViewRows ShownRows(ViewRows frame, ViewRows full_screen_rows, bool full_screen) {
  return full_screen ? full_screen_rows : frame;
}

// Gives windows made from now on the class and application id that the
// desktop entry names (StartupWMClass=kestrel), so docks group the window
// with its launcher. Call before any thread starts: it sets environment
// variables, which SDL reads when the video subsystem starts.
void NameTheApplication();

class Window {
 public:
  // Throws std::runtime_error with a message for the user when there is no
  // display (neither DISPLAY nor WAYLAND_DISPLAY), when only an offscreen or
  // console video driver would open, or when the window cannot be made.
  // scale 0 picks the largest at which `frame` fits the screen.
  Window(const std::string& title, int scale, ViewRows frame = kWholeScreen);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Every waiting event into `out`; with `pump`, after reading the display
  // connection (a system call or more), else only what SDL holds already.
  void TakeEvents(std::deque<HostEvent>& out, bool pump);
  // Readable when the display has something for us; -1 when the video driver
  // gives no descriptor to wait on (then WaitForEvents waits).
  int event_fd() const;
  // Around a sleep on event_fd(): PrepareToWait sends what is queued for the
  // display and says whether the host may sleep (false: events came in, take
  // them first); FinishWait, always called after a PrepareToWait that said
  // true, reads what the display sent when `readable`.
  bool PrepareToWait();
  void FinishWait(bool readable);
  // Waits up to `timeout_ms` for an event and takes in what came.
  void WaitForEvents(std::deque<HostEvent>& out, int timeout_ms);

  // Shows the parts of the screen in `rects`, or all of it with `whole`
  // (the letterbox included), converted through `palette`.
  void Present(const Vga& vga, std::optional<PointerSpot> pointer, const std::array<Rgb8, 16>& palette,
               std::span<const ScreenRect> rects, bool whole);
  // True when the window needs its whole picture again (mapped, exposed, resized).
  bool needs_whole() const { return needs_whole_; }
  // The window is on screen only while the graphics mode is: the console
  // phases before and after it belong to the terminal.
  void SetVisible(bool visible);
  // Puts the host pointer at a screen pixel, when it is over the window (the
  // pointer of a user working elsewhere is never pulled in).
  void WarpPointer(int x, int y);
  void ToggleFullScreen();
  // The desktop's view of the window: its title, and brought to the front.
  void SetTitle(const std::string& title);
  void Raise();
  void SetIcon(const RgbImage& icon);
  // Frames other rows: a window (not at full screen) takes their size; at
  // full screen it shows `full_screen_rows`.
  void SetFrame(ViewRows frame, ViewRows full_screen_rows);
  ViewRows frame() const { return frame_; }

  int scale() const { return scale_; }
  const WindowLayout& layout() const { return layout_; }

 private:
  struct VideoSubsystem {
    VideoSubsystem();
    ~VideoSubsystem();
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
  };
  struct DestroyWindow {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  };
  struct FreeSurface {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  };

  void Translate(const SDL_Event& event, std::deque<HostEvent>& out);
  MoveEvent ToScreen(int window_x, int window_y) const;
  // The surface to convert into: the window's own when it has 32-bit pixels,
  // else a 32-bit one blitted over. Null when none can be had.
  SDL_Surface* Target();
  bool full_screen() const;
  void FitToFrame();

  VideoSubsystem video_;  // first in, last out
  int scale_ = 1;
  bool visible_ = false;
  bool needs_whole_ = true;
  bool surface_stale_ = true;
  int event_fd_ = -1;
  void* x11_display_ = nullptr;            // the X11 Display, when that is the driver (no Xlib names here)
  wl_display* wayland_display_ = nullptr;  // the Wayland display, when that is the driver
  unsigned long x11_window_ = 0;           // its X11 window
  ViewRows frame_;
  ViewRows full_screen_rows_ = kWholeScreen;
  WindowLayout layout_;
  std::unique_ptr<SDL_Window, DestroyWindow> window_;
  SDL_Surface* surface_ = nullptr;  // owned by the window
  std::unique_ptr<SDL_Surface, FreeSurface> staging_;
  std::vector<SDL_Rect> sent_;  // the window pixels a present sends
};

}  // namespace kestrel::platform
