/*
 * Sorts a key press by trying groups in a fixed order, where the first match wins: host keys and
 * plain control keys, function keys, navigation keys, Alt with a letter or digit, then Ctrl with a
 * letter. A press that fits none comes back as kNone, and its character, if it has one, arrives
 * through MapTextInput. That function refuses text while Alt or Ctrl is held, so one press is not
 * taken twice.
 */
#include "platform/presenter/key_map.h"

namespace kestrel::platform {

namespace {

MappedKey Program(std::uint8_t code) { return {KeyMeaning::kProgram, {code, {}}}; }
// Code 0 marks an extended key, as in DOS; the scan code beside it tells which one.
MappedKey Extended(std::uint8_t scan_code) { return {KeyMeaning::kProgram, {0, scan_code}}; }
MappedKey Media(MediaKey key) { return {KeyMeaning::kMedia, {0, {}}, key}; }

std::optional<std::uint8_t> NavigationScan(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP:
      return scan::kUp;
    case SDLK_DOWN:
      return scan::kDown;
    case SDLK_LEFT:
      return scan::kLeft;
    case SDLK_RIGHT:
      return scan::kRight;
    case SDLK_HOME:
      return scan::kHome;
    case SDLK_END:
      return scan::kEnd;
    case SDLK_PAGEUP:
      return scan::kPgUp;
    case SDLK_PAGEDOWN:
      return scan::kPgDn;
    case SDLK_INSERT:
      return scan::kIns;
    case SDLK_DELETE:
      return scan::kDel;
    default:
      return std::nullopt;
  }
}

}  // namespace

MappedKey MapKeyDown(SDL_Keycode key, std::uint16_t modifiers) {
  const bool alt = (modifiers & KMOD_ALT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool shift = (modifiers & KMOD_SHIFT) != 0;

  switch (key) {
    case SDLK_F8:
      return {KeyMeaning::kDriveEject, {0, {}}};
    case SDLK_F11:
      return {KeyMeaning::kFullScreen, {0, {}}};
    case SDLK_F12:
      return {KeyMeaning::kSnapshot, {0, {}}};
    case SDLK_AUDIOPLAY:
      return Media(MediaKey::kPlayPause);
    case SDLK_AUDIOSTOP:
      return Media(MediaKey::kStop);
    case SDLK_AUDIONEXT:
      return Media(MediaKey::kNext);
    case SDLK_AUDIOPREV:
      return Media(MediaKey::kPrevious);
    case SDLK_ESCAPE:
      return Program(27);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Program(13);
    case SDLK_BACKSPACE:
      return Program(8);
    case SDLK_TAB:
      return shift ? Extended(scan::kShiftTab) : Program(9);
    default:
      break;
  }
  // SDL numbers F1 to F10 consecutively, so the distance from F1 is added to the base: Shift+F3 is
  // kShiftF1 + 2. Alt wins over Ctrl, and Ctrl over Shift. F8 does not get here, whatever the
  // modifiers, because the switch has already returned.
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    const int offset = static_cast<int>(key - SDLK_F1);
    const int base = alt ? scan::kAltF1 : ctrl ? scan::kCtrlF1 : shift ? scan::kShiftF1 : scan::kF1;
    return Extended(static_cast<std::uint8_t>(base + offset));
  }
  if (auto s = NavigationScan(key)) return Extended(*s);

  const bool letter = key >= SDLK_a && key <= SDLK_z;
  const bool digit = key >= SDLK_0 && key <= SDLK_9;
  if (alt && (letter || digit)) {
    // SDL's codes for letters and digits are their ASCII values, so the cast loses nothing.
    // Without a scan code the press falls through to the Ctrl test.
    if (auto s = AltScanCode(static_cast<char>(key))) return Extended(*s);
  }
  // Ctrl+A gives 1 and Ctrl+Z gives 26.
  if (ctrl && letter) return Program(static_cast<std::uint8_t>(key - SDLK_a + 1));
  return {};
}

std::optional<std::uint8_t> MapTextInput(std::string_view utf8, std::uint16_t modifiers) {
  if ((modifiers & (KMOD_ALT | KMOD_CTRL)) != 0) return std::nullopt;
  // UTF-8 uses two or more bytes for anything beyond ASCII, so one byte means one ASCII character.
  if (utf8.size() != 1) return std::nullopt;
  const auto c = static_cast<unsigned char>(utf8[0]);
  if (c < 32 || c > 126) return std::nullopt;
  return c;
}

}  // namespace kestrel::platform
