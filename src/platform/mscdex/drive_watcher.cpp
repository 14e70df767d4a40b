/*
 * Runs one thread that alternates between the probe's wait and the callback, until the raised stop
 * signal makes the wait report kStopped.
 */
#include "platform/mscdex/drive_watcher.h"

namespace kestrel::platform {

DriveWatcher::DriveWatcher(std::unique_ptr<DriveProbe> probe, Look look)
    : probe_(std::move(probe)), thread_([this, look = std::move(look)] {
        for (DriveEvent event; (event = probe_->Wait(stop_)) != DriveEvent::kStopped;) look(event, *probe_);
      }) {}

DriveWatcher::~DriveWatcher() {
  stop_.Raise();
  thread_.join();
}

}  // namespace kestrel::platform
