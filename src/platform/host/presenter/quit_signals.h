// SIGINT and SIGTERM as a quit request. The handler only sets an atomic flag
// (async-signal-safe); the presenter looks at it on every pass, and its waits
// are short, so a signal is seen within a few milliseconds.
#pragma once

#include <csignal>

namespace kestrel::platform {

class QuitSignals {
 public:
  // Installs the handlers and clears the flag; the old handlers come back on destruction.
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  bool Raised() const;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace kestrel::platform
