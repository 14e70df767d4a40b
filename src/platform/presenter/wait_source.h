// Something the host's wait watches beside the window and its own wake-up:
// a file descriptor to poll and a deadline on the host's clock. When the
// descriptor is ready or the deadline has passed, the host calls Dispatch
// on the program's thread, then runs the program's turn. A desktop service
// serves its bus this way (sd-bus: sd_bus_get_fd, sd_bus_get_events,
// sd_bus_get_timeout, then sd_bus_process in Dispatch).
#pragma once

#include <cstdint>
#include <optional>

namespace kestrel::platform {

class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // -1: no descriptor, only the deadline.
  virtual int fd() const { return -1; }
  // poll(2) events to wait for on fd().
  virtual short events() const { return 0; }
  // When the source wants its turn at the latest, in the clock's ms; nullopt: no deadline.
  virtual std::optional<std::int64_t> deadline_ms(std::int64_t now_ms) const = 0;
  virtual void Dispatch() {}
  // Called before each wait, after the program's turn: a chance to look at
  // what the turn changed.
  virtual void BeforeWait() {}
};

}  // namespace kestrel::platform
