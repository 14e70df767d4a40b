/*
 * Copies the process environment into a map, which later setenv calls leave unchanged.
 */
#include <unistd.h>

#include <cstring>

#include "platform/runtime/runtime.h"

namespace kestrel::platform {

Environment CaptureEnvironment() {
  Environment env;
  for (char** entry = ::environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr) continue;
    // Splits at the first '=', so "A=b=c" gives "b=c"; emplace keeps a repeated name's first
    // value.
    env.emplace(std::string(text, eq), std::string(eq + 1));
  }
  return env;
}

}  // namespace kestrel::platform
