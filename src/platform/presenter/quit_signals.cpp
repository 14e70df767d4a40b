#include "platform/presenter/quit_signals.h"

#include <unistd.h>

#include <atomic>

#include "platform/os/process_end.h"
#include "platform/presenter/display_errors.h"

namespace kestrel::platform {

namespace {

// A signal handler can reach nothing but statics: the first signal's number.
std::atomic<int> first_signal{0};
// Installations in force; only the outermost starts afresh.
int installed = 0;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnQuitSignal(int signal_number) {
  int expected = 0;
  if (!first_signal.compare_exchange_strong(expected, signal_number)) {
    EmergencyExit(128 + signal_number, "kstp: ended at once by a second signal\n");
  }
  RequestQuitFromOutside();
  ::alarm(ShutdownLimitSeconds());
}

// Exit code of a shutdown that no signal started (a destroyed window) and that did not finish.
constexpr int kUnfinishedShutdownExitCode = 1;

extern "C" void OnShutdownTimeout(int) {
  const int signal_number = first_signal.load();
  EmergencyExit(signal_number != 0 ? 128 + signal_number : kUnfinishedShutdownExitCode,
                "kstp: the shutdown took too long; ended at once\n");
}

void Install(int signal_number, void (*handler)(int), struct sigaction& old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep the program's own I/O simple; the time limit ends
  // any call that stays blocked.
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, &old);
}

}  // namespace

QuitSignals::QuitSignals() {
  // A signal that came while the process was starting up (the outer
  // installation's time) still counts once the host has its own.
  if (installed++ == 0) {
    ReadShutdownLimit();
    first_signal.store(0);
    ClearQuitRequest();
  }
  Install(SIGINT, OnQuitSignal, old_int_);
  Install(SIGTERM, OnQuitSignal, old_term_);
  Install(SIGHUP, OnQuitSignal, old_hup_);
  Install(SIGALRM, OnShutdownTimeout, old_alarm_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &old_xfsz_);
  InstallDisplayErrorHandlers();
}

QuitSignals::~QuitSignals() {
  if (--installed == 0) ::alarm(0);
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
  sigaction(SIGHUP, &old_hup_, nullptr);
  sigaction(SIGALRM, &old_alarm_, nullptr);
  sigaction(SIGXFSZ, &old_xfsz_, nullptr);
}

bool QuitSignals::Raised() const { return QuitRequestedFromOutside(); }

}  // namespace kestrel::platform
