// The SDL2 window: 640 x 480 logical pixels at an integer scale, nearest
// neighbour, resizable, F11 full screen, the host's cursor hidden over it.
// Turns SDL events into host events; shows ARGB frames.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/presenter/host_event.h"

namespace kestrel::platform {

class Window {
 public:
  // Throws std::runtime_error when SDL's video or the window cannot be set up.
  // scale 0 picks 2 when the display has room for it, else 1.
  Window(const std::string& title, int scale);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Moves every waiting event into `out`; with wait_ms > 0 first waits up to
  // that long for one to arrive.
  void TakeEvents(std::deque<HostEvent>& out, int wait_ms);
  // Shows a 640 x 480 ARGB8888 frame.
  void Show(const std::vector<std::uint32_t>& argb);
  // The window is on screen only while the graphics mode is: the console
  // phases before and after it belong to the terminal. Returns true when the
  // window has just been mapped.
  bool SetVisible(bool visible);
  // Puts the host pointer at a screen pixel, when it is over the window (the
  // pointer of a user working elsewhere is never pulled in).
  void WarpPointer(int x, int y);
  void ToggleFullScreen();

  int scale() const { return scale_; }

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
  struct DestroyRenderer {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  };
  struct DestroyTexture {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
  };

  void Translate(const SDL_Event& event, std::deque<HostEvent>& out);

  VideoSubsystem video_;  // first in, last out
  int scale_ = 1;
  bool visible_ = false;
  std::unique_ptr<SDL_Window, DestroyWindow> window_;
  std::unique_ptr<SDL_Renderer, DestroyRenderer> renderer_;
  std::unique_ptr<SDL_Texture, DestroyTexture> texture_;
};

}  // namespace kestrel::platform
