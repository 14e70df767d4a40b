// The Linux CD-ROM driver's own answers (CDROM_DRIVE_STATUS and
// CDROM_MEDIA_CHANGED on an fd opened without waiting for a disc), woken by
// the block device's udev change events. libudev rather than sd-device: its
// monitor is a plain fd to poll, where systemd 252's sd-device monitor only
// delivers through an sd-event loop of its own.
#include <fcntl.h>
#include <libudev.h>
#include <linux/cdrom.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/discs/drive_probe.h"

namespace kestrel::platform {
namespace {

// Without kernel events: a tray opened by hand shows within this.
constexpr int kPollMs = 250;

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using Udev = std::unique_ptr<udev, UdevUnref>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref>;

int AttrInt(udev_device* device, const char* name, int fallback) {
  const char* value = device != nullptr ? udev_device_get_sysattr_value(device, name) : nullptr;
  if (value == nullptr) return fallback;
  char* end = nullptr;
  const long parsed = std::strtol(value, &end, 10);
  return end == value ? fallback : static_cast<int>(parsed);
}

// The kernel watches the disc itself only when the device lists media
// changes among its events and someone set a poll interval (udev's rules
// usually do: two seconds).
bool KernelWatches(udev* u, udev_device* block) {
  const char* events = udev_device_get_sysattr_value(block, "events");
  if (events == nullptr || std::strstr(events, "media_change") == nullptr) return false;
  int interval = AttrInt(block, "events_poll_msecs", -1);
  if (interval < 0) {
    UdevDevice module(udev_device_new_from_subsystem_sysname(u, "module", "block"));
    interval = AttrInt(module.get(), "parameters/events_dfl_poll_msecs", 0);
  }
  return interval > 0;
}

class CdromProbe final : public DriveProbe {
 public:
  CdromProbe(int fd, std::string sysname) : fd_(fd), sysname_(std::move(sysname)) { WatchEvents(); }
  ~CdromProbe() override { ::close(fd_); }
  CdromProbe(const CdromProbe&) = delete;
  CdromProbe& operator=(const CdromProbe&) = delete;

  DriveReading Read() override {
    DriveReading reading;
    switch (::ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT)) {
      case CDS_DISC_OK:
        reading.status = DriveStatus::kDiscOk;
        break;
      case CDS_NO_DISC:
        reading.status = DriveStatus::kNoDisc;
        break;
      case CDS_TRAY_OPEN:
        reading.status = DriveStatus::kTrayOpen;
        break;
      case CDS_DRIVE_NOT_READY:
        reading.status = DriveStatus::kNotReady;
        break;
      default:
        reading.status = DriveStatus::kUnknown;
        break;
    }
    reading.media_changed = ::ioctl(fd_, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1;
    return reading;
  }

  DriveEvent Wait(const WakeSignal& stop) override {
    while (true) {
      pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {monitor_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, monitor_ ? 2 : 1, monitor_ ? -1 : kPollMs);
      if (ready < 0 && errno != EINTR) return DriveEvent::kStopped;
      if (fds[0].revents != 0) return DriveEvent::kStopped;
      if (!monitor_) {
        if (ready == 0) return DriveEvent::kMayHaveChanged;
        continue;
      }
      const short got = fds[1].revents;
      if ((got & (POLLHUP | POLLNVAL)) != 0) {
        // The event socket is gone: ask the drive from now on.
        monitor_.reset();
        monitor_fd_ = -1;
        return DriveEvent::kMayHaveChanged;
      }
      if ((got & (POLLIN | POLLERR)) == 0) continue;
      // POLLERR is an overrun (ENOBUFS): events were dropped, one of them
      // may have been ours. Receiving clears it; poll would report it again.
      errno = 0;
      UdevDevice event(udev_monitor_receive_device(monitor_.get()));
      if (event == nullptr && errno == ENOBUFS) return DriveEvent::kMayHaveChanged;
      const char* name = event != nullptr ? udev_device_get_sysname(event.get()) : nullptr;
      if (name == nullptr || sysname_ != name) continue;
      if (Property(event.get(), "DISK_EJECT_REQUEST")) return DriveEvent::kEjectRequested;
      if (Property(event.get(), "DISK_MEDIA_CHANGE")) return DriveEvent::kMayHaveChanged;
    }
  }

  bool has_events() const override { return monitor_ != nullptr; }

 private:
  static bool Property(udev_device* event, const char* name) {
    const char* value = udev_device_get_property_value(event, name);
    return value != nullptr && std::strcmp(value, "1") == 0;
  }

  void WatchEvents() {
    udev_.reset(udev_new());
    if (!udev_) return;
    UdevDevice block(udev_device_new_from_subsystem_sysname(udev_.get(), "block", sysname_.c_str()));
    if (!block || !KernelWatches(udev_.get(), block.get())) return;
    UdevMonitor monitor(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "block", "disk") < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
      return;
    }
    monitor_fd_ = udev_monitor_get_fd(monitor.get());
    if (monitor_fd_ >= 0) monitor_ = std::move(monitor);
  }

  int fd_;
  std::string sysname_;  // "sr0": events name the device so
  Udev udev_;
  UdevMonitor monitor_;
  int monitor_fd_ = -1;
};

}  // namespace

std::unique_ptr<DriveProbe> OpenDriveProbe(const std::string& device) {
  // O_NONBLOCK: the open neither waits for a disc nor closes the tray.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // By path, not fstat: an emulated drive is a block device only by name.
  struct stat info {};
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(device, ec);
  if (ec || ::stat(real.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto probe = std::make_unique<CdromProbe>(fd, real.filename().string());
  if (std::getenv("KESTREL_DEBUG") != nullptr) {
    std::fprintf(stderr, "kestrel: following %s %s\n", device.c_str(),
                 probe->has_events() ? "by the kernel's events" : "by asking it 4 times a second");
  }
  return probe;
}

}  // namespace kestrel::platform
