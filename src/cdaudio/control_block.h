// One IOCTL exchange with a control block of the caller's: the block is
// copied into a fresh (zeroed) transfer-buffer block, sent through
// SendDeviceRequest with the given transfer count, and the driver's answer is
// copied back over it. Bytes the driver did not write come back as sent.
#pragma once

#include <cstdint>
#include <span>

#include "records/context.h"

namespace kestrel::cdaudio {

std::uint16_t SendControlBlock(Context& ctx, std::uint8_t command, std::span<std::uint8_t> block,
                               std::uint32_t transferCount);

}  // namespace kestrel::cdaudio
