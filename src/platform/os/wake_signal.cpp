/*
 * Uses an eventfd as a pollable flag: each raise adds one to its counter, and a single read resets
 * it to zero, however many raises came before.
 */
#include "platform/os/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kestrel::platform {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::Raise() const {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void WakeSignal::Clear() const {
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  // With nothing raised, this nonblocking read fails at once instead of waiting.
  [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
}

}  // namespace kestrel::platform
