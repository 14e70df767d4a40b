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
}  // namespace scan

// Parses a script key name ("esc", "alt+r", "enter", "f1", "a", "27") into the
// codes it gives; nullopt for an unknown name.
struct KeyCodes {
  std::uint8_t first;
  std::optional<std::uint8_t> second;  // set for extended keys
};
std::optional<KeyCodes> ParseKeyName(std::string_view name);

}  // namespace kestrel::platform
