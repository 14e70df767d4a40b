// The whole machine the program runs on, assembled from the environment:
// KESTREL_VIDEO (window | headless), KESTREL_SCRIPT, KESTREL_MOUSE (none),
// KESTREL_CD (unset | demo | none | device | image), KESTREL_WAV,
// KESTREL_SB (unset | none | DSP version). Installs every stand-in on its
// vector or ports, owns the host presenter, the clock and the audio output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"

namespace kestrel::platform {

class System {
 public:
  // Throws std::runtime_error with a message for the user when the host
  // cannot be set up (an unreadable script, a window that cannot open).
  static std::unique_ptr<System> Create(const std::vector<std::string>& argv, const Environment& env);
  virtual ~System() = default;

  virtual Machine& machine() = 0;
  virtual Runtime& runtime() = 0;
  virtual Graphics& graphics() = 0;
  // Leaves the host in order: the terminal cursor shown, audio closed, the
  // script's last snapshot written. Safe to call more than once.
  virtual void Shutdown() = 0;
};

}  // namespace kestrel::platform
