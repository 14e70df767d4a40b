/*
 * Converts between UTF-8 bytes and code points. DecodeUtf8 gives the whole result or nothing,
 * which lets callers take a failure as the sign of a single-byte encoding. AppendUtf8 does the
 * reverse for one code point and checks nothing, so it relies on values the decoder would let
 * through.
 */
#include "config/utf8.h"

namespace kestrel::config {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether the bytes at the end of a cut line can be the start of a character
// (the lead byte, and the second byte's range where the lead narrows it).
bool CanBeginCharacter(std::string_view tail) {
  const auto lead = static_cast<unsigned char>(tail[0]);
  // C0h and C1h could only begin overlong forms, and leads above F4h only values past 10FFFFh.
  if (lead < 0xC2 || lead > 0xF4) return false;
  if (tail.size() < 2) return true;
  const auto second = static_cast<unsigned char>(tail[1]);
  // The decoding loop has already found the second byte to be a continuation, so each case tests
  // just the side its lead narrows: E0h 9Fh would be overlong, EDh A0h a surrogate.
  switch (lead) {
    case 0xE0:
      return second >= 0xA0;
    case 0xED:
      return second <= 0x9F;
    case 0xF0:
      return second >= 0x90;
    case 0xF4:
      return second <= 0x8F;
    default:
      return true;
  }
}

}  // namespace

std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text, bool cutTail) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;  // the smallest value that needs this many bytes
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
      minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    std::size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(c)) return std::nullopt;
      // Each byte adds six bits: E2h 82h ACh goes from 2 to 82h to 20ACh.
      value = (value << 6) | (c & 0x3F);
    }
    if (k < length) {
      if (cutTail && CanBeginCharacter(text.substr(i))) break;
      return std::nullopt;
    }
    // C0h AFh has the right bit pattern but gives 2Fh, below its minimum of 80h, and is refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    out.push_back(value);
    i += length;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // 20ACh splits into 2, 2 and 2Ch, giving E2h 82h ACh.
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

}  // namespace kestrel::config
