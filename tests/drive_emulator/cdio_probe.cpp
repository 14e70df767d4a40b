// Asks a drive what libcdio's Linux driver asks it, one question a run, and
// prints the answer as one line; run under the emulator's preload.
//   cdio_probe DEVICE toc                  first and last track, lead-out, starts
//   cdio_probe DEVICE read LSN COUNT FILE  audio sectors to FILE, 25 a command
//   cdio_probe DEVICE status               tray, media changed, drive status
//   cdio_probe DEVICE ready                TEST UNIT READY's sense
//   cdio_probe DEVICE command HEX...       any MMC command, its sense
//   cdio_probe DEVICE eject                libcdio's eject of a drive
//   cdio_probe DEVICE held FILE            opens, creates FILE, and once FILE is
//                                          gone, TEST UNIT READY twice
//   cdio_probe DEVICE events COUNT FILE    COUNT udev change events of the drive
//                                          (FILE is created once it listens)
#include <climits>
// libcdio's headers use INT_MAX without including it.
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_cmds.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/cdrom.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// libcdio's own handler ends the process on an error message.
void QuietLog(cdio_log_level_t, const char*) {}

std::string Sense(CdIo_t* cdio) {
  cdio_mmc_request_sense_t* sense = nullptr;
  const int length = mmc_last_cmd_sense(cdio, &sense);
  char text[32] = "none";
  if (length > 0 && sense != nullptr) {
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", sense->sense_key, sense->asc, sense->ascq);
  }
  std::free(sense);
  return text;
}

int Toc(CdIo_t* cdio) {
  const track_t first = cdio_get_first_track_num(cdio);
  if (first == CDIO_INVALID_TRACK) {
    // Each further question would read the table again, and wait again.
    std::printf("first %d\n", first);
    return 1;
  }
  const track_t last = cdio_get_last_track_num(cdio);
  std::printf("first %d last %d leadout %d", first, last,
              static_cast<int>(cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK)));
  for (track_t t = first; t <= last; ++t) std::printf(" %d", static_cast<int>(cdio_get_track_lsn(cdio, t)));
  std::printf("\n");
  return 0;
}

int Read(CdIo_t* cdio, lsn_t lsn, int count, const char* file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(25 * CDIO_CD_FRAMESIZE_RAW);
  for (int done = 0; done < count;) {
    const int n = std::min(25, count - done);
    if (cdio_read_audio_sectors(cdio, buffer.data(), lsn + done, n) != DRIVER_OP_SUCCESS) {
      std::printf("read error at %d sense %s\n", lsn + done, Sense(cdio).c_str());
      return 1;
    }
    out.write(buffer.data(), static_cast<std::streamsize>(n) * CDIO_CD_FRAMESIZE_RAW);
    done += n;
  }
  std::printf("read %d\n", count);
  return 0;
}

int Status(CdIo_t* cdio, const char* device) {
  const int tray = mmc_get_tray_status(cdio);
  const int changed = cdio_get_media_changed(cdio);
  const int fd = ::open(device, O_RDONLY | O_NONBLOCK);
  const int drive = fd < 0 ? -1 : ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  if (fd >= 0) ::close(fd);
  std::printf("tray %d changed %d drive %d\n", tray, changed, drive);
  return 0;
}

int Command(CdIo_t* cdio, int argc, char** argv) {
  mmc_cdb_t cdb{};
  for (int i = 0; i < argc && i < 12; ++i) cdb.field[i] = static_cast<uint8_t>(std::strtoul(argv[i], nullptr, 16));
  unsigned char reply[256] = {};
  const driver_return_code_t rc =
      mmc_run_cmd(cdio, 10000, &cdb, SCSI_MMC_DATA_READ, static_cast<unsigned>(sizeof reply), reply);
  std::printf("%s sense %s\n", rc == DRIVER_OP_SUCCESS ? "ok" : "failed", Sense(cdio).c_str());
  return rc == DRIVER_OP_SUCCESS ? 0 : 1;
}

int Events(int count, const char* ready_file) {
  udev* context = udev_new();
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr) return 2;
  udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr);
  udev_monitor_enable_receiving(monitor);
  std::ofstream(ready_file) << "listening\n";
  for (int seen = 0; seen < count;) {
    pollfd p{udev_monitor_get_fd(monitor), POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) {
      std::printf("timeout\n");
      return 1;
    }
    udev_device* device = udev_monitor_receive_device(monitor);
    if (device == nullptr) continue;
    const char* media = udev_device_get_property_value(device, "DISK_MEDIA_CHANGE");
    const char* eject = udev_device_get_property_value(device, "DISK_EJECT_REQUEST");
    std::printf("%s %s media=%s eject=%s\n", udev_device_get_action(device), udev_device_get_sysname(device),
                media ? media : "-", eject ? eject : "-");
    udev_device_unref(device);
    ++seen;
  }
  udev_monitor_unref(monitor);
  udev_unref(context);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cdio_probe DEVICE toc|read|status|ready|command|events ...\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string what = argv[2];
  if (what == "events" && argc == 5) return Events(std::atoi(argv[3]), argv[4]);
  cdio_log_set_handler(QuietLog);
  CdIo_t* cdio = cdio_open(argv[1], DRIVER_LINUX);
  if (cdio == nullptr) {
    std::printf("no drive\n");
    return 2;
  }
  int rc = 2;
  if (what == "toc") {
    rc = Toc(cdio);
  } else if (what == "read" && argc == 6) {
    rc = Read(cdio, std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  } else if (what == "status") {
    rc = Status(cdio, argv[1]);
  } else if (what == "ready") {
    const driver_return_code_t ready = mmc_test_unit_ready(cdio, 10000);
    std::printf("%s sense %s\n", ready == DRIVER_OP_SUCCESS ? "ready" : "not-ready", Sense(cdio).c_str());
    rc = 0;
  } else if (what == "held" && argc == 4) {
    std::ofstream(argv[3]) << "open\n";
    for (int i = 0; i < 6000 && ::access(argv[3], F_OK) == 0; ++i) ::usleep(10000);
    for (int i = 0; i < 2; ++i) {
      const driver_return_code_t ready = mmc_test_unit_ready(cdio, 10000);
      std::printf("%s sense %s\n", ready == DRIVER_OP_SUCCESS ? "ready" : "not-ready", Sense(cdio).c_str());
    }
    rc = 0;
  } else if (what == "eject") {
    const driver_return_code_t ejected = cdio_eject_media(&cdio);
    std::printf("%s\n", ejected == DRIVER_OP_SUCCESS ? "ejected" : "not ejected");
    rc = ejected == DRIVER_OP_SUCCESS ? 0 : 1;
  } else if (what == "command") {
    rc = Command(cdio, argc - 3, argv + 3);
  }
  if (cdio != nullptr) cdio_destroy(cdio);
  return rc;
}
