/*
 * Builds a catalogue line from code points instead of bytes: performer and title are each decoded
 * and cleaned, then joined, searched for section-shaped brackets, and encoded as UTF-8 last. That
 * order lets trimming see control characters as blanks and lets the byte limit fall between
 * characters.
 */
#include "config/disc_title_line.h"

#include <array>
#include <vector>

#include "config/utf8.h"
#include "records/player_state.h"

namespace kestrel::config {

namespace {

// Windows-1252's 80h..9Fh; 0 where it has no character.
constexpr std::array<char32_t, 32> kWindows1252C1 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

std::vector<char32_t> CodePoints(std::string_view text) {
  // One malformed sequence sends the whole text to the fallback, so the two encodings are not
  // mixed; a sequence cut short at the end counts as malformed too.
  if (auto utf8 = DecodeUtf8(text, false)) return std::move(*utf8);
  std::vector<char32_t> out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // 93h reads index 13h and gives 201Ch; bytes from A0h up are their own code points. A byte
    // without a character, such as 81h, comes out as a question mark.
    const char32_t c = byte >= 0x80 && byte < 0xA0 ? kWindows1252C1[byte - 0x80] : byte;
    out.push_back(c == 0 ? U'?' : c);
  }
  return out;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Blanks for control characters, no blanks at either end.
std::vector<char32_t> Cleaned(std::string_view text) {
  std::vector<char32_t> out;
  for (char32_t c : CodePoints(text)) out.push_back(IsControl(c) ? U' ' : c);
  while (!out.empty() && out.back() == U' ') out.pop_back();
  std::size_t lead = 0;
  while (lead < out.size() && out[lead] == U' ') ++lead;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead));
  return out;
}

bool CanBeInDiscId(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || c == U'?'; }

// "[" + eight characters a DiscId can hold + "]" becomes "(...)".
void BreakSectionLines(std::vector<char32_t>& text) {
  constexpr std::size_t kSectionLength = 10;
  for (std::size_t i = 0; i + kSectionLength <= text.size(); ++i) {
    if (text[i] != U'[' || text[i + kSectionLength - 1] != U']') continue;
    bool shaped = true;
    for (std::size_t k = 1; k + 1 < kSectionLength; ++k) shaped = shaped && CanBeInDiscId(text[i + k]);
    if (!shaped) continue;
    text[i] = U'(';
    text[i + kSectionLength - 1] = U')';
  }
}

}  // namespace

std::string DiscTitleLine(std::string_view key, std::string_view performer, std::string_view title) {
  std::vector<char32_t> value = Cleaned(performer);
  const std::vector<char32_t> named = Cleaned(title);
  if (!value.empty() && !named.empty()) value.insert(value.end(), {U' ', U'-', U' '});
  value.insert(value.end(), named.begin(), named.end());
  // One pass after joining covers both texts: the blanks in the separator cannot be part of a
  // DiscId, so no match spans it.
  BreakSectionLines(value);

  std::string line(key);
  line += "= ";
  for (const char32_t c : value) {
    std::string one;
    AppendUtf8(one, c);
    // The limit counts bytes, key included. With one byte left, a two-byte é ends the line, and no
    // shorter character after it is taken.
    if (line.size() + one.size() > kMaxText) break;
    line += one;
  }
  return line;
}

}  // namespace kestrel::config
