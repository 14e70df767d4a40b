// Drive discovery and the device-driver requests of the CD-ROM extensions
// (INT 2Fh, functions 1500h and 1510h), and the meaning of the status word.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/real_mode_memory.h"
#include "records/context.h"

namespace kestrel::cdaudio {

namespace command {
inline constexpr std::uint8_t kIoctlInput = 3;
inline constexpr std::uint8_t kIoctlOutput = 12;
inline constexpr std::uint8_t kSeek = 131;
inline constexpr std::uint8_t kPlayAudio = 132;
inline constexpr std::uint8_t kStopAudio = 133;
inline constexpr std::uint8_t kResumeAudio = 136;
}  // namespace command

namespace status {
inline constexpr std::uint16_t kError = 0x8000;
inline constexpr std::uint16_t kBusy = 0x0200;
inline constexpr std::uint16_t kDone = 0x0100;
inline constexpr std::uint16_t kReady = 0x0100;
inline constexpr std::uint8_t kNotReady = 0x02;
inline constexpr std::uint8_t kUnknownCommand = 0x03;
inline constexpr std::uint8_t kGeneralFailure = 0x0C;
inline constexpr std::uint8_t kInvalidDiskChange = 0x0F;
}  // namespace status

inline constexpr int kRequestHeaderBytes = 13;
inline constexpr int kIoctlRequestBytes = 26;
inline constexpr int kPlayRequestBytes = 26;
inline constexpr int kSeekRequestBytes = 24;

std::uint8_t DetectCdDrive(Context& ctx);
std::uint16_t SendDeviceRequest(Context& ctx, std::uint8_t command, platform::FarPtr buffer, std::uint32_t length);
bool IsAudioBusy(std::uint16_t status);
bool IsDiscChangedAnswer(std::uint16_t status);

// Raises INT 2Fh function 1510h for a request already laid out in
// conventional memory and returns the status word the driver wrote.
std::uint16_t IssueDeviceRequest(Context& ctx, platform::FarPtr request);

}  // namespace kestrel::cdaudio
