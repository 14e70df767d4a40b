/*
 * Formats numbers as fixed-width hexadecimal by taking the low four bits at a time and filling the
 * string from its right end.
 */
#include "cdaudio/hex_text.h"

namespace kestrel::cdaudio {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

std::string HexDigits(std::uint32_t value, int count) {
  std::string text(static_cast<std::size_t>(count), '0');
  for (int i = count - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace

std::string HexByte(std::uint8_t value) { return HexDigits(value, 2); }

std::string HexWord(std::uint16_t value) { return HexDigits(value, 4); }

std::string Hex24(std::int64_t value) {
  // HexDigits drops whatever lies above the digits asked for, so 1000000h would otherwise come out
  // as "000000".
  if (value < 0 || value > 0xFFFFFF) return "??????";
  return HexDigits(static_cast<std::uint32_t>(value), 6);
}

}  // namespace kestrel::cdaudio
