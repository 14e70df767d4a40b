// The CD-ROM extensions on INT 2Fh: function 1500h (installation check: one
// drive, D:, or none) and 1510h (a device-driver request at ES:BX for drive
// D:, decoded, carried out on the drive, the status word written back at
// offset 3). Other INT 2Fh functions go to whatever handler was installed
// before. It never blocks longer than the drive takes to answer and never
// touches memory outside the request and its control block.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/machine.h"
#include "platform/mscdex/drive.h"

namespace kestrel::platform {

class Mscdex {
 public:
  static constexpr std::uint16_t kDriveLetter = 3;  // D:
  static constexpr std::uint16_t kInvalidDrive = 0x000F;

  // `drive` null: no CD-ROM drive (KESTREL_CD=none). It must outlive the
  // installed handler.
  explicit Mscdex(Drive* drive) : drive_(drive) {}

  void Install(Machine& machine);
  // The interrupt entry, for a caller that installs it itself.
  void Handle(Machine& machine, Regs& regs);
  // Whether the last device request ended in an error (not ready, a disc
  // changed): the program then asks again on its next passes.
  bool last_request_failed() const { return last_request_failed_; }
  // How many of the drive's status answers differed from the one before: a
  // tray found open, a disc gone or back.
  std::uint64_t status_changes() const { return status_changes_; }

 private:
  void DeviceRequest(Machine& machine, Regs& regs);

  Drive* drive_;
  InterruptHandler previous_;
  bool last_request_failed_ = false;
  std::uint64_t status_changes_ = 0;
  std::optional<std::uint32_t> told_status_;
};

}  // namespace kestrel::platform
