// Asks a physical CD drive how it is: its tray, its disc, whether the disc
// changed. The kernel's block events (udev) say when to ask; a drive whose
// kernel sends none is asked a few times a second instead.
#pragma once

#include <memory>
#include <string>

#include "platform/os/wake_signal.h"

namespace kestrel::platform {

enum class DriveStatus { kDiscOk, kNoDisc, kTrayOpen, kNotReady, kUnknown };

struct DriveReading {
  DriveStatus status = DriveStatus::kUnknown;
  // The disc changed since the last reading. The kernel's flag is taken by
  // the first asker, so nothing else of ours may ask for it.
  bool media_changed = false;
};

enum class DriveEvent {
  kStopped,         // `stop` was raised
  kMayHaveChanged,  // a kernel event, or the poll interval passed
  kEjectRequested,  // the drive's button, pressed while the tray is locked
};

class DriveProbe {
 public:
  virtual ~DriveProbe() = default;
  virtual DriveReading Read() = 0;
  // Blocks until the drive may have changed or `stop` is raised. Runs on a
  // thread of its own, beside Read on any one other thread at a time.
  virtual DriveEvent Wait(const WakeSignal& stop) = 0;
  // The kernel sends events for this drive: Wait adds no wake-up of its own.
  virtual bool has_events() const = 0;
};

// nullptr when `device` cannot be opened for asking.
std::unique_ptr<DriveProbe> OpenDriveProbe(const std::string& device);

}  // namespace kestrel::platform
