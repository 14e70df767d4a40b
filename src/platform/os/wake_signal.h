// Wakes the program's thread out of the host's wait from any thread: the
// audio output says so when the stream it plays stops, so the panel shows
// it at once rather than at its next turn. An eventfd the wait polls.
#pragma once

namespace kestrel::platform {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Safe from any thread, and from a signal handler.
  void Raise() const;
  // Takes back every raise so far; the wait calls it once it is woken.
  void Clear() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace kestrel::platform
