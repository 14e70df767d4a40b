// The keyboard buffer as DOS programs see it: characters as their codes, Esc 27,
// Enter 13, Backspace 8, Tab 9, extended keys as 0 followed by the scan code.
// The host pushes keys in; the runtime's KeyPressed/ReadKey take them out.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrel::platform {

class Keyboard {
 public:
  void Push(std::uint8_t code);
  void PushExtended(std::uint8_t scan_code);  // 0, then scan_code
  bool HasKey() const;
  // The next code, or 0 when the buffer is empty (callers test HasKey first).
  std::uint8_t Read();

 private:
  mutable std::mutex mutex_;
  std::deque<std::uint8_t> buffer_;
};

// Scan codes of the extended keys the host maps (Alt+letters, F1..F10, arrows, ...).
namespace scan {
inline constexpr std::uint8_t kAltR = 19;
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kShiftF1 = 84;
inline constexpr std::uint8_t kCtrlF1 = 94;
inline constexpr std::uint8_t kAltF1 = 104;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kAlt1 = 120;  // Alt+1..Alt+9, Alt+0 are 120..129
}  // namespace scan

// The scan code that Alt+c gives for a letter (either case) or a digit; nullopt otherwise.
std::optional<std::uint8_t> AltScanCode(char c);

// Parses a script key name ("esc", "alt+r", "enter", "f1", "a", "27") into the
// codes it gives; nullopt for an unknown name. Names are case-insensitive; a
// single character stands for itself ("A" is 65, "5" is 53); a number of two or
// more digits (or 0xNN) is a plain code from 0 to 255.
struct KeyCodes {
  std::uint8_t first;
  std::optional<std::uint8_t> second;  // set for extended keys
  friend bool operator==(const KeyCodes&, const KeyCodes&) = default;
};
std::optional<KeyCodes> ParseKeyName(std::string_view name);

}  // namespace kestrel::platform
