// libFuzzer: any bytes as a disc's performer and title (split at the first
// NUL); the line must be one line, within the reader's limit, with no
// control characters.
#include "config/disc_title_line.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/player_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view performer = bytes.substr(0, split);
  const std::string_view title = split == std::string_view::npos ? std::string_view{} : bytes.substr(split + 1);
  const std::string line = kestrel::config::DiscTitleLine("Track 1", performer, title);
  if (line.size() > kestrel::kMaxText || line.rfind("Track 1= ", 0) != 0) std::abort();
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
