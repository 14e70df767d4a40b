// The two user settings and the binding of the configuration file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/text_file.h"

namespace kestrel::config {

struct Settings {
  std::int16_t scanTime = 12;
  std::int16_t ffRewTime = 12;
};

struct ConfigBinding {
  std::string configBasePath;     // argument zero less its last three characters
  platform::TextFile configFile;  // bound to configBasePath + "INI"
  bool lockRefusalSaid = false;   // a run that cannot save says so once
};

}  // namespace kestrel::config
