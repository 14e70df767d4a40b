/*
 * Gives time from the steady system clock, or from a counter that moves only when advanced and
 * then tells its listeners.
 */
#include "platform/os/clock.h"

#include <chrono>
#include <thread>

namespace kestrel::platform {

std::int64_t RealClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::Delay(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t VirtualClock::NowMs() const {
  std::lock_guard lock(mutex_);
  return now_ms_;
}

void VirtualClock::Advance(std::int64_t ms) {
  if (ms <= 0) return;
  std::vector<std::function<void(std::int64_t)>> listeners;
  std::int64_t now = 0;
  {
    std::lock_guard lock(mutex_);
    now_ms_ += ms;
    now = now_ms_;
    // Copied so that the calls run unlocked: a listener can then read this clock or add another
    // listener without deadlocking on the mutex.
    listeners = listeners_;
  }
  for (auto& l : listeners) l(now);
}

void VirtualClock::AddListener(std::function<void(std::int64_t)> listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

}  // namespace kestrel::platform
