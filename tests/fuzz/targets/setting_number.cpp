// libFuzzer: any text as a setting's value, against the documented syntax.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (kestrel::config::ParseSettingNumber(text) != kestrel::fuzz::ReferenceSettingNumber(text)) std::abort();
  return 0;
}
