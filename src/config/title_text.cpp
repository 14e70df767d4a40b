// Decoding catalogue titles for display.
#include <string>

#include "config/catalogue.h"
#include "config/code_page.h"
#include "config/utf8.h"

namespace kestrel::config {

std::string DecodeTitle(std::string_view raw) { return DecodeTitle(raw, false); }

std::string DecodeTitle(std::string_view raw, bool lineWasCut) {
  const auto code_points = DecodeUtf8(raw, lineWasCut);
  if (!code_points) return CutText(std::string(raw));  // already the code page
  std::string out;
  out.reserve(code_points->size());
  for (const char32_t c : *code_points) {
    if (const auto byte = CodePage437Byte(c)) {
      out.push_back(static_cast<char>(*byte));
    } else if (const auto nearest = NearestInCodePage437(c)) {
      // The unchecked dereference rests on the table's compile-time check; an empty replacement
      // writes nothing.
      for (const char32_t n : *nearest) out.push_back(static_cast<char>(*CodePage437Byte(n)));
    } else {
      out.push_back('?');
    }
  }
  // The cut comes after the mapping because a replacement can lengthen the text: € alone becomes
  // three bytes.
  return CutText(std::move(out));
}

// Unlike DecodeTitle, this keeps characters the code page lacks and does not call CutText. Text
// that is not UTF-8 is read as code page bytes.
std::string TitleInUtf8(std::string_view raw, bool lineWasCut) {
  std::string out;
  if (const auto code_points = DecodeUtf8(raw, lineWasCut)) {
    for (const char32_t c : *code_points) AppendUtf8(out, c);
    return out;
  }
  for (const char byte : raw) {
    const auto b = static_cast<unsigned char>(byte);
    // 82h reads index 2 of the upper half; bytes below 80h are ASCII and stand for themselves.
    AppendUtf8(out, b < 0x80 ? char32_t{b} : kCodePage437High[b - 0x80]);
  }
  return out;
}

}  // namespace kestrel::config
