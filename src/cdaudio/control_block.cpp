/*
 * Passes a caller's bytes to the driver and back through memory the driver can address.
 */
#include "cdaudio/control_block.h"

#include "cdaudio/device_request.h"

namespace kestrel::cdaudio {

std::uint16_t SendControlBlock(Context& ctx, std::uint8_t command, std::span<std::uint8_t> block,
                               std::uint32_t transferCount) {
  platform::RealModeMemory& memory = ctx.machine.memory();
  const platform::TransferBlock transfer(memory, static_cast<std::uint16_t>(block.size()));
  memory.Write(transfer.ptr(), block);
  const std::uint16_t status = SendDeviceRequest(ctx, command, transfer.ptr(), transferCount);
  // Runs whatever the status, so after an error the caller's block may still have changed.
  memory.Read(transfer.ptr(), block);
  return status;
}

}  // namespace kestrel::cdaudio
