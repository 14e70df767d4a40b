/*
 * Builds the host's options from three environment variables, read through the caller's lookup
 * function. A variable that is unset or empty leaves the default of HostOptions in place, while a
 * bad video or scale value throws std::runtime_error.
 */
#include <charconv>
#include <stdexcept>

#include "platform/host/host.h"

namespace kestrel::platform {

HostOptions HostOptionsFromEnvironment(const EnvironmentLookup& lookup) {
  HostOptions options;
  if (const auto video = lookup("KESTREL_VIDEO"); video && !video->empty()) {
    if (*video == "window") {
      options.video = HostOptions::Video::kWindow;
    } else if (*video == "headless") {
      options.video = HostOptions::Video::kHeadless;
    } else {
      throw std::runtime_error("KESTREL_VIDEO must be window or headless, not '" + *video + "'");
    }
  }
  if (const auto script = lookup("KESTREL_SCRIPT"); script && !script->empty()) options.script_path = *script;
  if (const auto scale = lookup("KESTREL_SCALE"); scale && !scale->empty()) {
    int value = 0;
    const auto [end, ec] = std::from_chars(scale->data(), scale->data() + scale->size(), value);
    // from_chars stops at the first character it cannot use, so "2x" gives 2 without an error and
    // only the end test refuses it.
    if (ec != std::errc{} || end != scale->data() + scale->size() || value < 1 || value > 8) {
      throw std::runtime_error("KESTREL_SCALE must be a whole number from 1 to 8, not '" + *scale + "'");
    }
    options.scale = value;
  }
  return options;
}

}  // namespace kestrel::platform
