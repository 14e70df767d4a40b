// Follows a physical drive: a thread that sleeps in the probe's wait (on the
// kernel's events, or the probe's poll interval when it has none) and hands
// each wake-up to `look`. The probe asks the kernel through an fd of its own,
// never through libcdio, so a look that finds nothing new wakes no other
// thread; the drive's worker is called only for a change.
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

  // Read it with the drive's operations held, one reader at a time: the
  // kernel's media-changed flag goes to the first asker.
  DriveProbe& probe() { return *probe_; }

 private:
  std::unique_ptr<DriveProbe> probe_;
  WakeSignal stop_;
  std::thread thread_;
};

}  // namespace kestrel::platform
