/*
 * Hooks the multiplex interrupt and dispatches on AX. A device request passes from the drive check
 * through the decoder to the executor, and the status, from execution or from a decoding error,
 * goes back into the request. The outcome also updates the failure flag and the count of status
 * changes.
 */
#include "platform/mscdex/mscdex.h"

#include <variant>

#include "platform/mscdex/request_decoder.h"

namespace kestrel::platform {
namespace {
constexpr std::uint16_t kInstallationCheck = 0x1500;
constexpr std::uint16_t kSendDeviceRequest = 0x1510;
constexpr std::uint8_t kMultiplexVector = 0x2F;
}  // namespace

void Mscdex::Install(Machine& machine) {
  previous_ = machine.Vector(kMultiplexVector);
  machine.SetVector(kMultiplexVector, [this, &machine](Regs& regs) { Handle(machine, regs); });
}

void Mscdex::Handle(Machine& machine, Regs& regs) {
  switch (regs.ax) {
    case kInstallationCheck:
      if (drive_ != nullptr) {
        regs.bx = 1;
        regs.cx = kDriveLetter;
      } else {
        regs.bx = 0;
      }
      return;
    case kSendDeviceRequest:
      DeviceRequest(machine, regs);
      return;
    default:
      if (previous_) previous_(regs);
      return;
  }
}

void Mscdex::DeviceRequest(Machine& machine, Regs& regs) {
  if (drive_ == nullptr || regs.cx != kDriveLetter) {
    // Not a CD-ROM drive letter: refused before any byte is read.
    regs.ax = kInvalidDrive;
    regs.flags |= Regs::kCarryFlag;
    return;
  }
  // Carry is set only for a wrong drive; a request that fails later reports it in the status word.
  regs.flags &= static_cast<std::uint16_t>(~Regs::kCarryFlag);
  RealModeMemory& memory = machine.memory();
  const FarPtr request{regs.es, regs.bx};
  const mscdex::Decoded decoded = mscdex::DecodeRequest(memory, request);
  const std::uint16_t status = decoded.request ? mscdex::ExecuteRequest(*decoded.request, *drive_, memory, request)
                                               : mscdex::ErrorStatus(decoded.error, *drive_);
  // The offset wraps within its segment: 0xFFFE plus 3 gives 0x0001.
  memory.Write16(FarPtr{request.segment, static_cast<std::uint16_t>(request.offset + mscdex::request_offset::kStatus)},
                 status);
  last_request_failed_ = (status & mscdex::status_bits::kError) != 0;
  if (decoded.request && std::holds_alternative<mscdex::DeviceStatus>(decoded.request->command)) {
    const std::uint32_t told = drive_->DeviceParameters();
    // An empty told_status_ differs from any value, so the first answer counts too: answers 4, 4,
    // 6 give 2 changes.
    if (told_status_ != told) ++status_changes_;
    told_status_ = told;
  }
}

}  // namespace kestrel::platform
