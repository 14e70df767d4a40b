// One piece of input for the machine, whether it came from the window or from
// the script: the presenter queues them and applies them in order.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/keyboard/keyboard.h"
#include "platform/presenter/media_key.h"

namespace kestrel::platform {

namespace mouse_button {
inline constexpr std::uint16_t kLeft = 1;
inline constexpr std::uint16_t kRight = 2;
inline constexpr std::uint16_t kMiddle = 4;
}  // namespace mouse_button

struct MoveEvent {
  int x = 0, y = 0;  // screen pixels
  friend bool operator==(const MoveEvent&, const MoveEvent&) = default;
};
struct ButtonEvent {
  std::uint16_t bit = 0;
  bool down = false;
  friend bool operator==(const ButtonEvent&, const ButtonEvent&) = default;
};
struct KeyEvent {
  KeyCodes codes{0, {}};
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};
struct SnapEvent {
  std::string path;  // empty: a time-stamped name in the snapshot folder (F12)
  friend bool operator==(const SnapEvent&, const SnapEvent&) = default;
};
struct EjectEvent {
  friend bool operator==(const EjectEvent&, const EjectEvent&) = default;
};
struct InsertEvent {
  std::string what;    // an image path, or "demo"
  bool close = false;  // a dropped file closes the tray behind it
  friend bool operator==(const InsertEvent&, const InsertEvent&) = default;
};
struct QuitEvent {
  bool from_window = false;  // the window's close button (not the script's quit)
  friend bool operator==(const QuitEvent&, const QuitEvent&) = default;
};
// The window needs its picture again (exposed, resized, full screen toggled).
struct RedrawEvent {
  friend bool operator==(const RedrawEvent&, const RedrawEvent&) = default;
};

struct MediaKeyEvent {
  MediaKey key = MediaKey::kPlayPause;
  friend bool operator==(const MediaKeyEvent&, const MediaKeyEvent&) = default;
};

using HostEvent = std::variant<MoveEvent, ButtonEvent, KeyEvent, SnapEvent, EjectEvent, InsertEvent, QuitEvent,
                               RedrawEvent, MediaKeyEvent>;

}  // namespace kestrel::platform
