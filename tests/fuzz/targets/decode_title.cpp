// libFuzzer: any bytes as a catalogue title; the first byte says whether the
// line was cut at its length limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string title = kestrel::config::DecodeTitle(raw, (data[0] & 1) != 0);
  if (title.size() > raw.size() || title.size() > kestrel::kMaxText) std::abort();
  return 0;
}
