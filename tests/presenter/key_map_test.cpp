/*
 * Key presses and text input are two separate routes, and these tests fix which one delivers what.
 * MapKeyDown turns an SDL key and its modifiers into DOS codes for the program, a request to the
 * host, or nothing; MapTextInput supplies the printable characters for which the key press gave
 * nothing. Between them a keystroke must produce its code once, which is why Alt and Ctrl
 * combinations are refused as text.
 */
#include "platform/presenter/key_map.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

struct KeyCase {
  SDL_Keycode key;
  std::uint16_t mod;
  KeyMeaning meaning;
  // A plain key has its one code here; an extended key has 0 here and its scan code in second, the
  // way DOS hands it over in two reads.
  int first;
  int second;  // -1: none
};

TEST(MapKeyDown, GivesDosCodesAndTheHostsOwnKeys) {
  constexpr auto P = KeyMeaning::kProgram;
  for (const KeyCase& c : {
           // Function keys show the pattern of the extended codes: each modifier has its own run
           // of ten. Plain F1 starts at 59, Shift+F1 at 84, Ctrl+F1 at 94 and Alt+F1 at 104, so
           // Shift+F2 is 85, Ctrl+F3 is 96 and Alt+F4 is 107.
           KeyCase{SDLK_ESCAPE, KMOD_NONE, P, 27, -1},
           KeyCase{SDLK_RETURN, KMOD_NONE, P, 13, -1},
           KeyCase{SDLK_KP_ENTER, KMOD_NONE, P, 13, -1},
           KeyCase{SDLK_BACKSPACE, KMOD_NONE, P, 8, -1},
           KeyCase{SDLK_TAB, KMOD_NONE, P, 9, -1},
           KeyCase{SDLK_TAB, KMOD_LSHIFT, P, 0, 15},
           KeyCase{SDLK_r, KMOD_LALT, P, 0, 19},
           KeyCase{SDLK_r, KMOD_RALT, P, 0, 19},
           KeyCase{SDLK_q, KMOD_LALT, P, 0, 16},
           KeyCase{SDLK_m, KMOD_LALT | KMOD_LSHIFT, P, 0, 50},
           KeyCase{SDLK_1, KMOD_LALT, P, 0, 120},
           KeyCase{SDLK_c, KMOD_LCTRL, P, 3, -1},
           KeyCase{SDLK_F1, KMOD_NONE, P, 0, 59},
           KeyCase{SDLK_F10, KMOD_NONE, P, 0, 68},
           KeyCase{SDLK_F2, KMOD_LSHIFT, P, 0, 85},
           KeyCase{SDLK_F3, KMOD_LCTRL, P, 0, 96},
           KeyCase{SDLK_F4, KMOD_LALT, P, 0, 107},
           KeyCase{SDLK_UP, KMOD_NONE, P, 0, 72},
           KeyCase{SDLK_DOWN, KMOD_NONE, P, 0, 80},
           KeyCase{SDLK_LEFT, KMOD_NONE, P, 0, 75},
           KeyCase{SDLK_RIGHT, KMOD_NONE, P, 0, 77},
           KeyCase{SDLK_HOME, KMOD_NONE, P, 0, 71},
           KeyCase{SDLK_END, KMOD_NONE, P, 0, 79},
           KeyCase{SDLK_PAGEUP, KMOD_NONE, P, 0, 73},
           KeyCase{SDLK_PAGEDOWN, KMOD_NONE, P, 0, 81},
           KeyCase{SDLK_INSERT, KMOD_NONE, P, 0, 82},
           KeyCase{SDLK_DELETE, KMOD_NONE, P, 0, 83},
           // Taken by the host whatever the modifiers.
           KeyCase{SDLK_F8, KMOD_NONE, KeyMeaning::kDriveEject, 0, -1},
           KeyCase{SDLK_F11, KMOD_NONE, KeyMeaning::kFullScreen, 0, -1},
           KeyCase{SDLK_F12, KMOD_LALT, KeyMeaning::kSnapshot, 0, -1},
           // Printable keys come as text input, so the key press itself gives nothing.
           KeyCase{SDLK_a, KMOD_NONE, KeyMeaning::kNone, 0, -1},
           KeyCase{SDLK_a, KMOD_LSHIFT, KeyMeaning::kNone, 0, -1},
           KeyCase{SDLK_SPACE, KMOD_NONE, KeyMeaning::kNone, 0, -1},
           KeyCase{SDLK_LALT, KMOD_LALT, KeyMeaning::kNone, 0, -1},
       }) {
    const MappedKey got = MapKeyDown(c.key, c.mod);
    const std::string what = SDL_GetKeyName(c.key) + std::string(" mod ") + std::to_string(c.mod);
    EXPECT_EQ(got.meaning, c.meaning) << what;
    // Codes are compared only for keys meant for the program; the 0 and -1 in the other rows are
    // fillers.
    if (c.meaning != KeyMeaning::kProgram) continue;
    EXPECT_EQ(got.codes.first, c.first) << what;
    EXPECT_EQ(got.codes.second.has_value(), c.second >= 0) << what;
    // The presence check above does not stop the test, so the optional is tested again before it
    // is dereferenced.
    if (c.second >= 0 && got.codes.second) {
      EXPECT_EQ(*got.codes.second, c.second) << what;
    }
  }
}

TEST(MapKeyDown, TheMediaKeysAreTheHostsAndEachNamesItsRequest) {
  const std::pair<SDL_Keycode, MediaKey> cases[] = {
      {SDLK_AUDIOPLAY, MediaKey::kPlayPause},
      {SDLK_AUDIOSTOP, MediaKey::kStop},
      {SDLK_AUDIONEXT, MediaKey::kNext},
      {SDLK_AUDIOPREV, MediaKey::kPrevious},
      // The scan codes' own key codes are the same keys.
      {SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_AUDIOPLAY), MediaKey::kPlayPause},
      {SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_AUDIOPREV), MediaKey::kPrevious},
  };
  for (const auto& [key, media] : cases) {
    // Alt must make no difference, unlike with letters, where it turns the press into a program
    // key.
    for (const std::uint16_t mod : {std::uint16_t{KMOD_NONE}, std::uint16_t{KMOD_LALT}}) {
      const MappedKey got = MapKeyDown(key, mod);
      EXPECT_EQ(got.meaning, KeyMeaning::kMedia) << SDL_GetKeyName(key);
      EXPECT_EQ(got.media, media) << SDL_GetKeyName(key);
    }
  }
  // Not every audio key is taken: mute has no request of its own and is left alone.
  EXPECT_EQ(MapKeyDown(SDLK_AUDIOMUTE, KMOD_NONE).meaning, KeyMeaning::kNone);
}

TEST(MapTextInput, TakesPrintableAsciiWithoutAltOrCtrl) {
  EXPECT_EQ(MapTextInput("a", KMOD_NONE), 'a');
  // The text already has Shift applied, so the character passes through unchanged.
  EXPECT_EQ(MapTextInput("A", KMOD_LSHIFT), 'A');
  EXPECT_EQ(MapTextInput(" ", KMOD_NONE), ' ');
  EXPECT_EQ(MapTextInput("~", KMOD_NONE), '~');
  EXPECT_EQ(MapTextInput("r", KMOD_LALT), std::nullopt) << "Alt+R came as the key press";
  EXPECT_EQ(MapTextInput("c", KMOD_RCTRL), std::nullopt);
  // Bytes above the ASCII range give nothing rather than a code for each byte.
  EXPECT_EQ(MapTextInput("\xc3\xa9", KMOD_NONE), std::nullopt);
  EXPECT_EQ(MapTextInput("", KMOD_NONE), std::nullopt);
}

}  // namespace
}  // namespace kestrel::platform
