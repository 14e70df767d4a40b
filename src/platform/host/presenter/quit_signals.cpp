#include "platform/host/presenter/quit_signals.h"

#include <atomic>

namespace kestrel::platform {

namespace {
// A signal handler can reach nothing but a static; this flag is the only one.
std::atomic<bool> quit_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnQuitSignal(int) { quit_signalled.store(true, std::memory_order_relaxed); }
}  // namespace

QuitSignals::QuitSignals() {
  quit_signalled.store(false);
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &old_int_);
  sigaction(SIGTERM, &action, &old_term_);
}

QuitSignals::~QuitSignals() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
}

bool QuitSignals::Raised() const { return quit_signalled.load(std::memory_order_relaxed); }

}  // namespace kestrel::platform
