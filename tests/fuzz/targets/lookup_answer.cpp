// libFuzzer: any bytes as a lookup child's answer; what is read re-encodes to
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/lookup/titles_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto answer = kestrel::platform::DecodeAnswer(bytes);
  if (answer && kestrel::platform::EncodeAnswer(*answer) != bytes) std::abort();
  return 0;
}
