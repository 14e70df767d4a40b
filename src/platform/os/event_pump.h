// What the input devices ask of the host: take in pending window or script
// events (mouse motion and buttons, keys, the quit request) and pace the
// caller's polling. The presenters implement it.
#pragma once

namespace kestrel::platform {

// Thrown out of a polling call or a wait once the host has been asked to quit
// (window closed, SIGINT, SIGTERM) and the program has armed it; the graphics
// phase catches it and runs its normal shutdown.
struct QuitRequested {};

class EventPump {
 public:
  virtual ~EventPump() = default;
  // A polling call found nothing to report: present the picture if it is due,
  // take in pending events and, when none are waiting, pace the caller.
  virtual void Poll() = 0;
  // Take in pending events without waiting (key tests, waits).
  virtual void Drain() = 0;
  virtual bool QuitPending() const = 0;
  // While armed, Poll, Drain and waits throw QuitRequested once a quit is pending.
  virtual void ArmQuit(bool armed) = 0;
};

}  // namespace kestrel::platform
