// Device requests as the CD-ROM driver sees them, in two steps: DecodeRequest
// turns the bytes at ES:BX (and the first bytes of an IOCTL's control block)
// into a typed request or the error code of a malformed one; ExecuteRequest
// carries a decoded request out on the drive, fills the control block and
// gives the status word. Neither half trusts the other's input to be sane.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/machine/real_mode_memory.h"
#include "platform/mscdex/drive.h"

namespace kestrel::platform::mscdex {

namespace status_bits {
inline constexpr std::uint16_t kError = 0x8000;
inline constexpr std::uint16_t kBusy = 0x0200;
inline constexpr std::uint16_t kDone = 0x0100;
}  // namespace status_bits

// The driver's error codes (low byte of the status word with the error bit).
enum class DeviceError : std::uint8_t {
  kUnknownUnit = 0x01,
  kNotReady = 0x02,
  kUnknownCommand = 0x03,
  kBadLength = 0x05,
  kSectorNotFound = 0x08,
  kGeneralFailure = 0x0C,
  kInvalidDiskChange = 0x0F,
};

namespace request_offset {
inline constexpr std::uint16_t kLength = 0;
inline constexpr std::uint16_t kSubunit = 1;
inline constexpr std::uint16_t kCommand = 2;
inline constexpr std::uint16_t kStatus = 3;
inline constexpr std::uint16_t kAddressingMode = 13;  // play, seek; media descriptor of IOCTLs
inline constexpr std::uint16_t kTransferAddress = 14;
inline constexpr std::uint16_t kTransferCount = 18;
inline constexpr std::uint16_t kPlayStart = 14;
inline constexpr std::uint16_t kPlayFrames = 18;
inline constexpr std::uint16_t kSeekStart = 20;
}  // namespace request_offset

inline constexpr std::uint8_t kHeaderLength = 13;
inline constexpr std::uint32_t kMaxSector = 0x7FFFFFFF;

// IOCTL Input.
struct AudioDiskInfo {};
struct DeviceStatus {};
struct AudioTrackInfo {
  std::uint8_t track = 0;
};
struct QChannelInfo {};
// IOCTL Output.
struct EjectDisk {};
struct CloseTray {};
// Write Device Control String: the program's titles for the loaded disc
// (number 0 the disc's, else a track's), UTF-8.
struct TellTitle {
  std::uint8_t number = 0;
  std::string title;
};
// Transport; positions as LSNs (may be negative: before the program area).
struct SeekTo {
  std::int32_t lsn = 0;
};
struct PlayAudio {
  std::int32_t start_lsn = 0;
  std::uint32_t frames = 0;
};
struct StopAudio {};
struct ResumeAudio {};

using Command = std::variant<AudioDiskInfo, DeviceStatus, AudioTrackInfo, QChannelInfo, EjectDisk, CloseTray, TellTitle,
                             SeekTo, PlayAudio, StopAudio, ResumeAudio>;

struct Request {
  Command command;
  // IOCTLs: where the control block lies and how many bytes the caller gave.
  FarPtr transfer{};
  std::uint16_t transfer_count = 0;
};

struct Decoded {
  std::optional<Request> request;  // set when the request is well formed
  DeviceError error = DeviceError::kGeneralFailure;
};

Decoded DecodeRequest(const RealModeMemory& memory, FarPtr request);

// Carries out `request`, writes the control block (and the transfer count
// actually moved) and returns the status word; it does not write the status
// into the request.
std::uint16_t ExecuteRequest(const Request& request, Drive& drive, RealModeMemory& memory, FarPtr request_ptr);

// The status word of a request refused before execution.
std::uint16_t ErrorStatus(DeviceError error, const Drive& drive);

// Red Book time of an LSN: frame, second, minute of LSN + 150.
std::uint32_t LsnToRedBook(std::int32_t lsn);

}  // namespace kestrel::platform::mscdex
