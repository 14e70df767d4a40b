// Window keys to what they mean: DOS key codes for the program, or one of the
// host's own keys (F8 the drive's eject button, F11 full screen, F12 a
// snapshot, the media keys the desktop's media controls), which the
// program never sees. Printable characters come from the
// window's text input, so the keyboard layout and Shift are honoured.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/keyboard/keyboard.h"
#include "platform/presenter/media_key.h"

namespace kestrel::platform {

enum class KeyMeaning { kNone, kProgram, kDriveEject, kFullScreen, kSnapshot, kMedia };

struct MappedKey {
  KeyMeaning meaning = KeyMeaning::kNone;
  KeyCodes codes{0, {}};                  // set for kProgram
  MediaKey media = MediaKey::kPlayPause;  // set for kMedia
};

// A key press: Esc, Enter, Backspace, Tab, the extended keys, Alt+letter or
// digit, Ctrl+letter. kNone for keys that arrive as text (or mean nothing).
MappedKey MapKeyDown(SDL_Keycode key, std::uint16_t modifiers);

// A text input event: the code of a printable ASCII character, nullopt for
// anything else and while Alt or Ctrl is held (the key press carried it).
std::optional<std::uint8_t> MapTextInput(std::string_view utf8, std::uint16_t modifiers);

}  // namespace kestrel::platform
