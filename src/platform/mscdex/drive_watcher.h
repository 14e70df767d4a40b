// Follows a physical drive: a thread that sleeps in the probe's wait (on the
// kernel's events, or the probe's poll interval when it has none) and hands
// each wake-up to `look`, which reads the drive on the drive's worker.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/discs/drive_probe.h"
#include "platform/os/wake_signal.h"

namespace kestrel::platform {

class DriveWatcher {
 public:
  using Look = std::function<void(DriveEvent, DriveProbe&)>;
  DriveWatcher(std::unique_ptr<DriveProbe> probe, Look look);
  // Stops at once, unless `look` is running: then once it returns.
  ~DriveWatcher();
  DriveWatcher(const DriveWatcher&) = delete;
  DriveWatcher& operator=(const DriveWatcher&) = delete;

  // Read it on the drive's worker only.
  DriveProbe& probe() { return *probe_; }

 private:
  std::unique_ptr<DriveProbe> probe_;
  WakeSignal stop_;
  std::thread thread_;
};

}  // namespace kestrel::platform
