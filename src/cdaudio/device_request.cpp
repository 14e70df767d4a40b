/*
 * Finds the CD drive and carries requests to its driver through one multiplex interrupt.
 * SendDeviceRequest lays out the packet in conventional memory, IssueDeviceRequest raises the
 * interrupt and reads back the status word, and two predicates interpret that word. The drive
 * number must be in ctx.player before a request goes out.
 */
#include "cdaudio/device_request.h"

#include "cdaudio/request_bytes.h"

namespace kestrel::cdaudio {

namespace {

constexpr std::uint8_t kMultiplexInterrupt = 0x2F;
constexpr std::uint16_t kInstallationCheck = 0x1500;
constexpr std::uint16_t kDriverRequest = 0x1510;
constexpr std::uint16_t kStatusOffset = 3;
constexpr std::uint8_t kMediaDescriptor = 1;

}  // namespace

std::uint8_t DetectCdDrive(Context& ctx) {
  platform::Regs regs;
  regs.ax = kInstallationCheck;
  regs.bx = 0;
  ctx.machine.Interrupt(kMultiplexInterrupt, regs);
  // BX was cleared before the call, so it stays 0 when nothing answers; CL counts only otherwise.
  return regs.bx != 0 ? regs.cl() : std::uint8_t{0};
}

std::uint16_t IssueDeviceRequest(Context& ctx, platform::FarPtr request) {
  platform::Regs regs;
  regs.ax = kDriverRequest;
  regs.cx = static_cast<std::uint16_t>(ctx.player.driveNumber);
  regs.es = request.segment;
  regs.bx = request.offset;
  ctx.machine.Interrupt(kMultiplexInterrupt, regs);
  return ctx.machine.memory().Read16(
      platform::FarPtr{request.segment, static_cast<std::uint16_t>(request.offset + kStatusOffset)});
}

std::uint16_t SendDeviceRequest(Context& ctx, std::uint8_t command, platform::FarPtr buffer, std::uint32_t length) {
  std::array<std::uint8_t, kIoctlRequestBytes> bytes{};
  bytes[0] = kRequestHeaderBytes;
  bytes[1] = 0;  // subunit
  bytes[2] = command;
  // Status (3..4) and the reserved bytes (5..12) stay 0.
  bytes[13] = kMediaDescriptor;
  PutLe32(bytes, 14, buffer.Packed());
  // The length is stored whole: its high word is the starting-sector field.
  PutLe32(bytes, 18, length);
  // Volume-id pointer (22..25) stays 0.

  platform::RealModeMemory& memory = ctx.machine.memory();
  const platform::TransferBlock request(memory, kIoctlRequestBytes);
  memory.Write(request.ptr(), bytes);
  const std::uint16_t status = IssueDeviceRequest(ctx, request.ptr());
  // Set but not cleared here, so the flag outlasts later good requests; a direct
  // IssueDeviceRequest call leaves it alone.
  if (IsDiscChangedAnswer(status)) ctx.player.discChanged = 1;
  return status;
}

bool IsAudioBusy(std::uint16_t status) { return (status & status::kBusy) != 0; }

// The low byte is an error code only with the error bit set: 0x800F passes, 0x010F does not.
bool IsDiscChangedAnswer(std::uint16_t status) {
  return (status & status::kError) != 0 && (status & 0xFF) == status::kInvalidDiskChange;
}

}  // namespace kestrel::cdaudio
