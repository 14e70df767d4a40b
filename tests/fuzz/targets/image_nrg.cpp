// libFuzzer: any bytes as a .nrg disc image, opened and played as the
// player does; every disc that opens must be one a CD drive can work with.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kestrel::fuzz::ImageFolder folder;
  kestrel::fuzz::OpenImage(folder, "nrg", std::string_view(reinterpret_cast<const char*>(data), size), true);
  return 0;
}
