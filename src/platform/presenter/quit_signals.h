// SIGINT, SIGTERM and SIGHUP as a quit request, as the window's close button
// is. The handler only sets an atomic flag (async-signal-safe); the presenter
// looks at it on every pass, and its waits are short, so a signal is seen
// within a few milliseconds. A second signal, or a shutdown still running
// longer than ShutdownLimitSeconds() (2 s) after the first, ends the process
// at once through the emergency exit
// (terminal restored; the files the user keeps are only ever replaced whole,
// so none is half written). SIGXFSZ is ignored, so a write past a file size
// limit fails as a full disk does. A lost display connection ends the player
// the same way (see display_errors.h).
#pragma once

#include <csignal>

namespace kestrel::platform {

class QuitSignals {
 public:
  // Installs the handlers and, unless another installation is in force,
  // clears the flag; the old handlers come back on destruction.
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  bool Raised() const;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
  struct sigaction old_alarm_ {};
  struct sigaction old_xfsz_ {};
};

}  // namespace kestrel::platform
