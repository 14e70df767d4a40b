#include "platform/presenter/window.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/presenter/key_map.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

namespace {

constexpr std::string_view kHeadlessHint = " (KESTREL_VIDEO=headless runs the player without a window)";
// Room left for a title bar when the window's scale is picked.
constexpr int kDecoration = 40;
constexpr int kMaxScale = 8;
constexpr const char* kApplicationId = "kestrel";

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("cannot open the window: " + what + ": " + SDL_GetError() + std::string(kHeadlessHint));
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Only a real desktop shows a window: SDL would otherwise fall back to its
// offscreen driver and run the player unseen.
void RequireDisplay() {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    throw std::runtime_error(
        "cannot open the window: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" +
        std::string(kHeadlessHint));
  }
  // Left to itself SDL tries every driver it has, offscreen and console ones included.
  if (!Set("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, Set("DISPLAY") ? "x11,wayland" : "wayland");
}

void RequireDesktopDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  if (name == "x11" || name == "wayland") return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  throw std::runtime_error("cannot open the window: the video driver \"" + std::string(name) +
                           "\" shows nothing on a desktop" + std::string(kHeadlessHint));
}

std::uint16_t ButtonBit(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return mouse_button::kLeft;
    case SDL_BUTTON_RIGHT:
      return mouse_button::kRight;
    case SDL_BUTTON_MIDDLE:
      return mouse_button::kMiddle;
    default:
      return 0;
  }
}

bool Wayland() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) == "wayland";
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

WindowLayout LayoutFor(int width, int height, ViewRows view) {
  WindowLayout layout;
  layout.view = view;
  layout.scale = std::clamp(std::min(width / Vga::kWidth, height / view.height()), 1, kMaxScale);
  layout.origin_x = std::max(0, (width - Vga::kWidth * layout.scale) / 2);
  layout.origin_y = std::max(0, (height - view.height() * layout.scale) / 2) - view.top * layout.scale;
  return layout;
}

int PickScale(int requested, int usable_width, int usable_height, int view_height) {
  if (requested > 0) return requested;
  return std::clamp(std::min(usable_width / Vga::kWidth, (usable_height - kDecoration) / view_height), 1, kMaxScale);
}

void NameTheApplication() {
  // SDL 2.26 reads the class from the environment; a user's own setting wins.
  setenv("SDL_VIDEO_X11_WMCLASS", kApplicationId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kApplicationId, 0);
  SDL_SetHint(SDL_HINT_APP_NAME, "Kestrel");
}

Window::VideoSubsystem::VideoSubsystem() {
  RequireDisplay();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) Fail("SDL video");
  RequireDesktopDriver();
}

Window::VideoSubsystem::~VideoSubsystem() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The last user of SDL also lets go of what SDL keeps beside its subsystems (its D-Bus connection).
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

Window::Window(const std::string& title, int scale, ViewRows frame) : frame_(frame) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, Vga::kWidth, Vga::kHeight + kDecoration};
  scale_ = PickScale(scale, usable.w, usable.h, frame_.height());
  // On X11 the picture goes to the window's surface in software: no GL, no
  // Mesa. SDL's Wayland driver has no software surface (every window it makes
  // is an EGL one), so there the surface is SDL's texture over GL: refusing
  // it leaves the window without a buffer, which a compositor never shows.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, Wayland() ? "1" : "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A held button already keeps the pointer's events coming to the window
  // (the display's own grab); SDL's capture on top costs three round trips
  // to the X server on every release, before the click reaches the program.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
  window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Vga::kWidth * scale_,
                                 frame_.height() * scale_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
  if (!window_) Fail("SDL_CreateWindow");
  SDL_SetWindowMinimumSize(window_.get(), Vga::kWidth, frame_.height());
  layout_ = LayoutFor(Vga::kWidth * scale_, frame_.height() * scale_, frame_);
  // The place for the handler of a lost display connection (one install call).

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_.get(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    event_fd_ = ConnectionNumber(info.info.x11.display);
    x11_display_ = info.info.x11.display;
    x11_window_ = info.info.x11.window;
  } else if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display != nullptr) {
    wayland_display_ = info.info.wl.display;
    event_fd_ = wl_display_get_fd(wayland_display_);
  }
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
}

Window::~Window() { SDL_ShowCursor(SDL_ENABLE); }

void Window::TakeEvents(std::deque<HostEvent>& out, bool pump) {
  if (pump) SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) Translate(event, out);
}

int Window::event_fd() const {
  if (wayland_display_ == nullptr) return event_fd_;
  // SDL makes a held key's repeats itself on Wayland, when it is pumped: its
  // own wait knows when the next one is due.
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  return std::any_of(keys, keys + count, [](Uint8 down) { return down != 0; }) ? -1 : event_fd_;
}

bool Window::PrepareToWait() {
  if (wayland_display_ == nullptr) {
    // Xlib may already hold events that another call read from the socket (a
    // present's sync does): the socket would not wake the wait for them.
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) != SDL_TRUE;
  }
  // Events already read from the socket (by any call into the display) never
  // make it readable again: they are dispatched before the sleep, and what
  // they turn into is taken before sleeping.
  while (wl_display_prepare_read(wayland_display_) != 0) {
    if (wl_display_dispatch_pending(wayland_display_) < 0) return false;  // SDL reports the lost display
  }
  wl_display_flush(wayland_display_);
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) {
    wl_display_cancel_read(wayland_display_);
    return false;
  }
  return true;
}

void Window::FinishWait(bool readable) {
  if (wayland_display_ == nullptr) return;
  if (!readable) {
    wl_display_cancel_read(wayland_display_);
    return;
  }
  wl_display_read_events(wayland_display_);
  wl_display_dispatch_pending(wayland_display_);
}

void Window::WaitForEvents(std::deque<HostEvent>& out, int timeout_ms) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms) == 1) Translate(event, out);
  TakeEvents(out, true);
}

MoveEvent Window::ToScreen(int window_x, int window_y) const {
  // Positions in the letterbox around the picture come out at its nearest edge.
  const int x = FloorDiv(window_x - layout_.origin_x, layout_.scale);
  const int y = FloorDiv(window_y - layout_.origin_y, layout_.scale);
  return {std::clamp(x, 0, Vga::kWidth - 1), std::clamp(y, layout_.view.top, layout_.view.bottom)};
}

void Window::Translate(const SDL_Event& event, std::deque<HostEvent>& out) {
  switch (event.type) {
    case SDL_QUIT:
      out.emplace_back(QuitEvent{true});
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.emplace_back(QuitEvent{true});
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          layout_ =
              LayoutFor(event.window.data1, event.window.data2, ShownRows(frame_, full_screen_rows_, full_screen()));
          surface_stale_ = true;
          needs_whole_ = true;
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
          needs_whole_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEMOTION:
      out.emplace_back(ToScreen(event.motion.x, event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (const auto bit = ButtonBit(event.button.button); bit != 0) {
        out.emplace_back(ToScreen(event.button.x, event.button.y));
        out.emplace_back(ButtonEvent{bit, event.type == SDL_MOUSEBUTTONDOWN});
      }
      break;
    case SDL_KEYDOWN: {
      const MappedKey key = MapKeyDown(event.key.keysym.sym, event.key.keysym.mod);
      const bool repeat = event.key.repeat != 0;
      switch (key.meaning) {
        case KeyMeaning::kProgram:
          out.emplace_back(KeyEvent{key.codes});
          break;
        case KeyMeaning::kDriveEject:
          if (!repeat) out.emplace_back(EjectEvent{});
          break;
        case KeyMeaning::kFullScreen:
          if (!repeat) ToggleFullScreen();
          break;
        case KeyMeaning::kSnapshot:
          if (!repeat) out.emplace_back(SnapEvent{});
          break;
        case KeyMeaning::kMedia:
          if (!repeat) out.emplace_back(MediaKeyEvent{key.media});
          break;
        case KeyMeaning::kNone:
          break;
      }
      break;
    }
    case SDL_TEXTINPUT:
      if (const auto code = MapTextInput(event.text.text, static_cast<std::uint16_t>(SDL_GetModState()))) {
        out.emplace_back(KeyEvent{{*code, {}}});
      }
      break;
    case SDL_DROPFILE:
      if (event.drop.file != nullptr) {
        out.emplace_back(InsertEvent{event.drop.file, true});
        SDL_free(event.drop.file);
      }
      break;
    case SDL_DROPTEXT:
      SDL_free(event.drop.file);
      break;
    default:
      break;
  }
}

void Window::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    SDL_ShowWindow(window_.get());
    SDL_RaiseWindow(window_.get());
    needs_whole_ = true;
  } else {
    SDL_HideWindow(window_.get());
  }
}

SDL_Surface* Window::Target() {
  if (surface_stale_) {
    surface_ = SDL_GetWindowSurface(window_.get());
    staging_.reset();
    surface_stale_ = surface_ == nullptr;
    if (surface_ != nullptr) {
      layout_ = LayoutFor(surface_->w, surface_->h, ShownRows(frame_, full_screen_rows_, full_screen()));
      if (surface_->format->BytesPerPixel != 4) {
        staging_.reset(SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_XRGB8888));
      }
    }
  }
  if (surface_ == nullptr) return nullptr;
  return surface_->format->BytesPerPixel == 4 ? surface_ : staging_.get();
}

void Window::Present(const Vga& vga, std::optional<PointerSpot> pointer, const std::array<Rgb8, 16>& palette,
                     std::span<const ScreenRect> rects, bool whole) {
  if (!visible_) return;
  whole = whole || needs_whole_;
  SDL_Surface* target = Target();
  if (target == nullptr) return;
  std::array<std::uint32_t, 16> lookup{};
  for (std::size_t i = 0; i < lookup.size(); ++i)
    lookup[i] = SDL_MapRGB(target->format, palette[i].r, palette[i].g, palette[i].b);

  // What of the shown rows fits the surface (a window the manager made smaller than asked).
  const ScreenRect fits{0, layout_.view.top, std::min(Vga::kWidth, (target->w - layout_.origin_x) / layout_.scale) - 1,
                        std::min(layout_.view.bottom + 1, (target->h - layout_.origin_y) / layout_.scale) - 1};
  const ScreenRect all{0, 0, Vga::kWidth - 1, Vga::kHeight - 1};
  const std::span<const ScreenRect> parts = whole ? std::span<const ScreenRect>(&all, 1) : rects;

  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  if (whole) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  const PixelTarget pixels{static_cast<std::uint32_t*>(target->pixels), target->pitch / 4, layout_.scale,
                           layout_.origin_x, layout_.origin_y};
  sent_.clear();
  for (const ScreenRect& part : parts) {
    const ScreenRect cut{std::max(part.x1, fits.x1), std::max(part.y1, fits.y1), std::min(part.x2, fits.x2),
                         std::min(part.y2, fits.y2)};
    if (cut.empty()) continue;
    ConvertRect(vga, pointer, lookup, cut, pixels);
    sent_.push_back(SDL_Rect{layout_.origin_x + cut.x1 * layout_.scale, layout_.origin_y + cut.y1 * layout_.scale,
                             cut.width() * layout_.scale, cut.height() * layout_.scale});
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (target != surface_) {
    if (whole) {
      SDL_BlitSurface(target, nullptr, surface_, nullptr);
    } else {
      for (SDL_Rect& r : sent_) SDL_BlitSurface(target, &r, surface_, &r);
    }
  }
  if (whole) {
    SDL_UpdateWindowSurface(window_.get());
  } else if (!sent_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_.get(), sent_.data(), static_cast<int>(sent_.size()));
  }
  needs_whole_ = false;
}

void Window::WarpPointer(int x, int y) {
  if (SDL_GetMouseFocus() != window_.get()) return;
  y = std::clamp(y, layout_.view.top, layout_.view.bottom);
  SDL_WarpMouseInWindow(window_.get(), layout_.origin_x + x * layout_.scale, layout_.origin_y + y * layout_.scale);
}

void Window::SetTitle(const std::string& title) {
  if (x11_display_ == nullptr) {
    SDL_SetWindowTitle(window_.get(), title.c_str());
    return;
  }
  // SDL converts an X11 title to the locale's charset and drops the whole
  // title (leaking in Xlib) when a character does not fit, as an en dash
  // does under the C locale: the title goes out as UTF-8 here instead.
  auto* display = static_cast<Display*>(x11_display_);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const auto* text = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    XChangeProperty(display, x11_window_, XInternAtom(display, property, False), utf8, 8, PropModeReplace, text,
                    length);
  }
  // Xlib holds requests until its next flush, and an idle wait can be long.
  XFlush(display);
}

void Window::Raise() { SDL_RaiseWindow(window_.get()); }

void Window::SetIcon(const RgbaImage& icon) {
  if (icon.width <= 0 || icon.height <= 0) return;
  // SDL copies the pixels into the window manager's icon property.
  std::unique_ptr<SDL_Surface, FreeSurface> surface(
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), icon.width, icon.height, 32,
                                         icon.width * 4, SDL_PIXELFORMAT_RGBA32));
  if (surface) SDL_SetWindowIcon(window_.get(), surface.get());
}

bool Window::full_screen() const {
  return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void Window::ToggleFullScreen() {
  const bool full = full_screen();
  SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  // The frame may have changed while at full screen.
  if (full) FitToFrame();
  surface_stale_ = true;
  needs_whole_ = true;
}

void Window::SetFrame(ViewRows frame, ViewRows full_screen_rows) {
  if (frame == frame_ && full_screen_rows == full_screen_rows_) return;
  const bool resize = frame != frame_;
  frame_ = frame;
  full_screen_rows_ = full_screen_rows;
  if (resize && !full_screen()) FitToFrame();
  surface_stale_ = true;
  needs_whole_ = true;
}

void Window::FitToFrame() {
  SDL_SetWindowMinimumSize(window_.get(), Vga::kWidth, frame_.height());
  SDL_SetWindowSize(window_.get(), Vga::kWidth * scale_, frame_.height() * scale_);
}

}  // namespace kestrel::platform
