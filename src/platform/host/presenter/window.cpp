/*
 * Opens an SDL window, turns SDL's events into host events and draws frames. The constructor
 * builds window, renderer and texture in that order, each needing the one before, and leaves the
 * window hidden until SetVisible. TakeEvents drains SDL's queue through Translate into the
 * caller's deque; Show uploads a frame, scales it and presents it. Mouse positions are in picture
 * pixels, because the renderer's logical size maps them.
 */
#include "platform/host/presenter/window.h"

#include <algorithm>
#include <stdexcept>

#include "platform/host/presenter/key_map.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

namespace {

// Reads SDL's last error, so it has to be called straight after the failing SDL call, before
// another one can replace the text.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("cannot open the window: " + what + ": " + SDL_GetError() +
                           " (KESTREL_VIDEO=headless runs without one)");
}

int PickScale(int requested) {
  if (requested > 0) return requested;
  SDL_Rect usable{};
  // Room for twice the picture plus a title bar.
  constexpr int kDecoration = 40;
  // With a 640 x 480 picture this asks for 1280 x 1000 usable pixels, so a 1280 x 960 desktop gets
  // scale 1, as does a failed query.
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * Vga::kWidth &&
      usable.h >= 2 * Vga::kHeight + kDecoration) {
    return 2;
  }
  return 1;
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

// Positions in the letterbox around the picture come out negative or past the edge.
MoveEvent Clamped(int x, int y) { return {std::clamp(x, 0, Vga::kWidth - 1), std::clamp(y, 0, Vga::kHeight - 1)}; }

}  // namespace

Window::VideoSubsystem::VideoSubsystem() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) Fail("SDL video");
}

Window::VideoSubsystem::~VideoSubsystem() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The last user of SDL also lets go of what SDL keeps beside its subsystems (its D-Bus connection).
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

// video_ is declared before scale_, so SDL video is already running when PickScale asks for the
// display's bounds. If a step below throws, ~Window does not run, but the members built so far are
// still destroyed in reverse order.
Window::Window(const std::string& title, int scale) : scale_(PickScale(scale)) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The click that gives the window focus also arrives as a button event instead of being
  // swallowed.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Vga::kWidth * scale_,
                                 Vga::kHeight * scale_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
  if (!window_) Fail("SDL_CreateWindow");
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
  // The first attempt takes whatever driver SDL prefers; software rendering is the fallback when
  // that fails.
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) Fail("SDL_CreateRenderer");
  if (SDL_RenderSetLogicalSize(renderer_.get(), Vga::kWidth, Vga::kHeight) != 0 ||
      SDL_RenderSetIntegerScale(renderer_.get(), SDL_TRUE) != 0) {
    Fail("SDL_RenderSetLogicalSize");
  }
  texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, Vga::kWidth,
                                   Vga::kHeight));
  if (!texture_) Fail("SDL_CreateTexture");
  SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
}

// The body runs before the members are destroyed, so SDL video is still up for this call.
Window::~Window() { SDL_ShowCursor(SDL_ENABLE); }

void Window::TakeEvents(std::deque<HostEvent>& out, int wait_ms) {
  SDL_Event event;
  // The wait yields at most one event and the loop below takes the rest without waiting. On a
  // timeout nothing was written to event, so it is not translated.
  if (wait_ms > 0 && SDL_WaitEventTimeout(&event, wait_ms) == 1) Translate(event, out);
  while (SDL_PollEvent(&event) == 1) Translate(event, out);
}

void Window::Translate(const SDL_Event& event, std::deque<HostEvent>& out) {
  switch (event.type) {
    case SDL_QUIT:
      out.emplace_back(QuitEvent{});
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.emplace_back(QuitEvent{});
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          out.emplace_back(RedrawEvent{});
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEMOTION:
      out.emplace_back(Clamped(event.motion.x, event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (const auto bit = ButtonBit(event.button.button); bit != 0) {
        // The position goes out before the button, so the click lands where it was made even if no
        // motion event came first.
        out.emplace_back(Clamped(event.button.x, event.button.y));
        out.emplace_back(ButtonEvent{bit, event.type == SDL_MOUSEBUTTONDOWN});
      }
      break;
    case SDL_KEYDOWN: {
      const MappedKey key = MapKeyDown(event.key.keysym.sym, event.key.keysym.mod);
      // Program keys let the keyboard's auto-repeat through; the host's own actions ignore it, or
      // holding the full screen key would flip the mode again and again.
      const bool repeat = event.key.repeat != 0;
      switch (key.meaning) {
        case KeyMeaning::kProgram:
          out.emplace_back(KeyEvent{key.codes});
          break;
        case KeyMeaning::kDriveEject:
          if (!repeat) out.emplace_back(EjectEvent{});
          break;
        case KeyMeaning::kFullScreen:
          if (!repeat) {
            ToggleFullScreen();
            out.emplace_back(RedrawEvent{});
          }
          break;
        case KeyMeaning::kSnapshot:
          if (!repeat) out.emplace_back(SnapEvent{});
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
        // SDL leaves the string to whoever receives the event, so it is freed here, once
        // InsertEvent has been built from it.
        SDL_free(event.drop.file);
      }
      break;
    case SDL_DROPTEXT:
      // Dropped text is not used, but its string comes in the same field and must be freed too.
      SDL_free(event.drop.file);
      break;
    default:
      break;
  }
}

bool Window::SetVisible(bool visible) {
  if (visible == visible_) return false;
  visible_ = visible;
  if (visible) {
    SDL_ShowWindow(window_.get());
    SDL_RaiseWindow(window_.get());
  } else {
    SDL_HideWindow(window_.get());
  }
  return visible;
}

void Window::Show(const std::vector<std::uint32_t>& argb) {
  // SDL_UpdateTexture reads a full picture's worth of pixels from the pointer, so a shorter vector
  // would be read past its end; a frame of the wrong size is dropped.
  if (argb.size() != static_cast<std::size_t>(Vga::kWidth) * Vga::kHeight) return;
  SDL_UpdateTexture(texture_.get(), nullptr, argb.data(), Vga::kWidth * static_cast<int>(sizeof(std::uint32_t)));
  // The clear paints the letterbox black; the copy then covers only the logical picture area.
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer_.get());
}

void Window::WarpPointer(int x, int y) {
  if (SDL_GetMouseFocus() != window_.get()) return;
  int wx = 0, wy = 0;
  // At scale 2 with no letterbox, picture pixel (100, 50) becomes window position (200, 100).
  SDL_RenderLogicalToWindow(renderer_.get(), static_cast<float>(x), static_cast<float>(y), &wx, &wy);
  SDL_WarpMouseInWindow(window_.get(), wx, wy);
}

void Window::ToggleFullScreen() {
  // SDL_WINDOW_FULLSCREEN_DESKTOP contains the plain full screen bit, so this is true for either
  // kind of full screen.
  const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace kestrel::platform
