// UTF-8 as the catalogue's titles use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::config {

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
// A sequence cut short by the end of the text is dropped when `cutTail`
// says the text may have been cut there; otherwise it makes the text invalid.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text, bool cutTail);

// Appends the UTF-8 form of a code point that DecodeUtf8 can give.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace kestrel::config
