/*
 * Keeps a mutex-guarded queue of key codes, so that one thread can push while another reads, and
 * separately turns key names into such codes. ParseKeyName tries single characters, the name
 * table, function keys, modifier combinations and plain numbers, in that order, and the first form
 * that fits decides. It only returns codes and puts nothing into a buffer.
 */
#include "platform/keyboard/keyboard.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace kestrel::platform {

void Keyboard::Push(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  buffer_.push_back(code);
}

// Both bytes go in under one lock, so a Push from another thread cannot land between the 0 and its
// scan code.
void Keyboard::PushExtended(std::uint8_t scan_code) {
  std::lock_guard lock(mutex_);
  buffer_.push_back(0);
  buffer_.push_back(scan_code);
}

bool Keyboard::HasKey() const {
  std::lock_guard lock(mutex_);
  return !buffer_.empty();
}

// Never waits. A 0 can also be the first half of an extended key, in which case the next Read
// gives the scan code.
std::uint8_t Keyboard::Read() {
  std::lock_guard lock(mutex_);
  if (buffer_.empty()) return 0;
  const std::uint8_t code = buffer_.front();
  buffer_.pop_front();
  return code;
}

std::optional<std::uint8_t> AltScanCode(char c) {
  // The letters in the order of the keyboard's scan codes.
  static constexpr std::string_view kRow1 = "qwertyuiop";  // 16..25
  static constexpr std::string_view kRow2 = "asdfghjkl";   // 30..38
  static constexpr std::string_view kRow3 = "zxcvbnm";     // 44..50
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The index in the row is added to the row's first code: 'r' is at 3, giving 16 + 3 = 19, which
  // is scan::kAltR.
  if (auto i = kRow1.find(lower); i != std::string_view::npos) return static_cast<std::uint8_t>(16 + i);
  if (auto i = kRow2.find(lower); i != std::string_view::npos) return static_cast<std::uint8_t>(30 + i);
  if (auto i = kRow3.find(lower); i != std::string_view::npos) return static_cast<std::uint8_t>(44 + i);
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(scan::kAlt1 + (c - '1'));
  // The 0 key comes after 9 in this numbering, so it gives 120 + 9 = 129.
  if (c == '0') return static_cast<std::uint8_t>(scan::kAlt1 + 9);
  return std::nullopt;
}

namespace {

struct NamedKey {
  std::string_view name;
  KeyCodes codes;
};

constexpr KeyCodes Ext(std::uint8_t scan_code) { return {0, scan_code}; }

constexpr std::array kNamedKeys{
    NamedKey{"esc", {27, {}}},          NamedKey{"escape", {27, {}}},
    NamedKey{"enter", {13, {}}},        NamedKey{"return", {13, {}}},
    NamedKey{"backspace", {8, {}}},     NamedKey{"tab", {9, {}}},
    NamedKey{"space", {32, {}}},        NamedKey{"shift+tab", Ext(scan::kShiftTab)},
    NamedKey{"up", Ext(scan::kUp)},     NamedKey{"down", Ext(scan::kDown)},
    NamedKey{"left", Ext(scan::kLeft)}, NamedKey{"right", Ext(scan::kRight)},
    NamedKey{"home", Ext(scan::kHome)}, NamedKey{"end", Ext(scan::kEnd)},
    NamedKey{"pgup", Ext(scan::kPgUp)}, NamedKey{"pageup", Ext(scan::kPgUp)},
    NamedKey{"pgdn", Ext(scan::kPgDn)}, NamedKey{"pagedown", Ext(scan::kPgDn)},
    NamedKey{"ins", Ext(scan::kIns)},   NamedKey{"insert", Ext(scan::kIns)},
    NamedKey{"del", Ext(scan::kDel)},   NamedKey{"delete", Ext(scan::kDel)},
};

std::optional<int> ParseNumber(std::string_view s) {
  int base = 10;
  // from_chars does not accept a 0x prefix itself. Only a small x is tested, which is enough
  // because ParseKeyName lowercases first; a bare "0x" stays decimal and fails at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x')) {
    s.remove_prefix(2);
    base = 16;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The whole text must be a number. A minus sign is accepted, so callers check the range
  // themselves.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// F1..F10 with an optional modifier already taken off; nullopt when not a function key.
std::optional<int> FunctionKeyNumber(std::string_view s) {
  if (s.size() < 2 || s[0] != 'f') return std::nullopt;
  const auto n = ParseNumber(s.substr(1));
  if (!n || *n < 1 || *n > 10) return std::nullopt;
  return n;
}

}  // namespace

std::optional<KeyCodes> ParseKeyName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // Comes before the lowercasing, which would turn "A" into 97, and before ParseNumber, which
  // would turn "5" into 5.
  if (name.size() == 1) return KeyCodes{static_cast<std::uint8_t>(name[0]), {}};

  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view key = lower;

  // Has to come before the split at '+': "shift+tab" is found here, while the modifier code below
  // would refuse it, as "tab" is neither a function key nor one character.
  for (const auto& named : kNamedKeys) {
    if (named.name == key) return named.codes;
  }
  if (auto f = FunctionKeyNumber(key)) return Ext(static_cast<std::uint8_t>(scan::kF1 + *f - 1));

  const auto plus = key.find('+');
  if (plus != std::string_view::npos) {
    const std::string_view modifier = key.substr(0, plus);
    const std::string_view rest = key.substr(plus + 1);
    if (auto f = FunctionKeyNumber(rest)) {
      const int offset = *f - 1;
      // Each modifier has its own run of ten codes: "shift+f3" gives 84 + 2 = 86.
      if (modifier == "shift") return Ext(static_cast<std::uint8_t>(scan::kShiftF1 + offset));
      if (modifier == "ctrl") return Ext(static_cast<std::uint8_t>(scan::kCtrlF1 + offset));
      if (modifier == "alt") return Ext(static_cast<std::uint8_t>(scan::kAltF1 + offset));
      return std::nullopt;
    }
    if (rest.size() != 1) return std::nullopt;
    if (modifier == "alt") {
      if (auto s = AltScanCode(rest[0])) return Ext(*s);
    } else if (modifier == "ctrl" && rest[0] >= 'a' && rest[0] <= 'z') {
      // Ctrl+letter is the letter's place in the alphabet, so "ctrl+c" gives 3.
      return KeyCodes{static_cast<std::uint8_t>(rest[0] - 'a' + 1), {}};
    }
    return std::nullopt;
  }

  // "27" and "0x1b" both give 27; "256" does not fit a byte and is refused.
  if (auto n = ParseNumber(key); n && *n >= 0 && *n <= 255) return KeyCodes{static_cast<std::uint8_t>(*n), {}};
  return std::nullopt;
}

}  // namespace kestrel::platform
