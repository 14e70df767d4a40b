// The one clock every wait and every playback position comes from.
// Real: the steady system clock. Virtual (tests, headless scripted runs):
// time moves only when Delay or a polling pass advances it, so minutes of
// playback take milliseconds of test time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() const = 0;
  virtual void Delay(std::int64_t ms) = 0;
  // One pass of a polling call (mouse read, key test) that found nothing:
  // the virtual clock advances by its poll step; the real clock does nothing
  // (the host paces real polling loops by waiting for input).
  virtual void PollStep() = 0;
  virtual bool IsVirtual() const = 0;
};

class RealClock final : public Clock {
 public:
  std::int64_t NowMs() const override;
  void Delay(std::int64_t ms) override;
  void PollStep() override {}
  bool IsVirtual() const override { return false; }
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t poll_step_ms = 1) : poll_step_ms_(poll_step_ms) {}

  std::int64_t NowMs() const override;
  void Delay(std::int64_t ms) override { Advance(ms); }
  void PollStep() override { Advance(poll_step_ms_); }
  bool IsVirtual() const override { return true; }

  void Advance(std::int64_t ms);
  // Called after every advance with the new time, on the advancing thread;
  // playback sinks use it to consume what the listener would have heard.
  void AddListener(std::function<void(std::int64_t now_ms)> listener);

 private:
  mutable std::mutex mutex_;
  std::int64_t now_ms_ = 0;
  std::int64_t poll_step_ms_;
  std::vector<std::function<void(std::int64_t)>> listeners_;
};

}  // namespace kestrel::platform
