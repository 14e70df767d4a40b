// libFuzzer: any bytes as a .cue disc image, opened and played as the
// player does; every disc that opens must be one a CD drive can work with.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kestrel::fuzz::ImageFolder folder;
  kestrel::fuzz::OpenImage(folder, "cue", std::string_view(reinterpret_cast<const char*>(data), size), true);
  return 0;
}

// libcue leaks its half-built sheet on every syntax error; the player parses
// in a child process where that cannot add up, this target in-process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcue.so\n"; }
