/*
 * Turns the raw bytes of a driver request into a typed command, and carries such a command out on
 * the drive. DecodeRequest checks the header and picks the command; for an IOCTL, DecodeIoctl also
 * bounds the control block and stores its address and usable length in the Request. ExecuteRequest
 * visits the command with an Executor, whose writes to the block are held to that length, and
 * builds the status word last. Between the two steps, a nonzero transfer count is what marks a
 * request as an IOCTL.
 */
#include "platform/mscdex/request_decoder.h"

#include <algorithm>
#include <array>

namespace kestrel::platform::mscdex {
namespace {

namespace command {
constexpr std::uint8_t kIoctlInput = 3;
constexpr std::uint8_t kIoctlOutput = 12;
constexpr std::uint8_t kSeek = 131;
constexpr std::uint8_t kPlayAudio = 132;
constexpr std::uint8_t kStopAudio = 133;
constexpr std::uint8_t kResumeAudio = 136;
}  // namespace command

namespace block_code {
constexpr std::uint8_t kDeviceStatus = 0x06;
constexpr std::uint8_t kAudioDiskInfo = 0x0A;
constexpr std::uint8_t kAudioTrackInfo = 0x0B;
constexpr std::uint8_t kQChannelInfo = 0x0C;
constexpr std::uint8_t kEjectDisk = 0x00;
constexpr std::uint8_t kCloseTray = 0x05;
constexpr std::uint8_t kWriteControlString = 0x04;
}  // namespace block_code

// Control block sizes: the least a caller must give, and all there is. Audio
// Disk Info is complete at 6 bytes: the lead-out's top byte is always 0.
struct BlockSize {
  std::uint16_t least;
  std::uint16_t full;
};
constexpr BlockSize kDiskInfoSize{6, 7};
constexpr BlockSize kStatusSize{5, 5};
constexpr BlockSize kTrackInfoSize{7, 7};
constexpr BlockSize kQChannelSize{11, 11};
constexpr BlockSize kOutputSize{1, 1};
// The code and the title's number; the title is all the rest.
constexpr std::uint16_t kTitleHeader = 2;

constexpr std::uint8_t kAddressHsg = 0;
constexpr std::uint8_t kAddressRedBook = 1;
constexpr std::uint8_t kDataTrackControl = 0x40;
constexpr std::uint8_t kQAdrPosition = 0x01;

// Real-mode addressing: an offset wraps inside its segment.
constexpr FarPtr At(FarPtr p, std::uint32_t add) {
  // The cast drops the carry: offset 0xFFFE plus 4 gives 0x0002 in the same segment.
  return FarPtr{p.segment, static_cast<std::uint16_t>(p.offset + add)};
}

Decoded Fail(DeviceError e) { return Decoded{std::nullopt, e}; }
// The error is only a filler here: success is told by the request being set.
Decoded Ok(Request r) { return Decoded{std::move(r), DeviceError::kGeneralFailure}; }

// A start address in the request's addressing mode, as an LSN.
std::optional<DeviceError> DecodeAddress(std::uint8_t mode, std::uint32_t value, std::int32_t& lsn) {
  if (mode == kAddressRedBook) {
    const auto frame = static_cast<std::int32_t>(value & 0xFF);
    const auto second = static_cast<std::int32_t>((value >> 8) & 0xFF);
    const auto minute = static_cast<std::int32_t>((value >> 16) & 0xFF);
    if (second >= 60 || frame >= 75) return DeviceError::kSectorNotFound;
    // Disc time starts 150 frames before LSN 0: 0x000200 is second 2, so 2 * 75 - 150 gives 0.
    // Times under two seconds give negative LSNs.
    lsn = (minute * 60 + second) * 75 + frame - kFramesBeforeLsn0;
    return std::nullopt;
  }
  if (mode == kAddressHsg) {
    // A larger value would turn negative in the cast.
    if (value > kMaxSector) return DeviceError::kSectorNotFound;
    lsn = static_cast<std::int32_t>(value);
    return std::nullopt;
  }
  return DeviceError::kGeneralFailure;
}

Decoded DecodeIoctl(const RealModeMemory& memory, FarPtr request, bool input) {
  const FarPtr block = FarPtr::FromPacked(memory.Read32(At(request, request_offset::kTransferAddress)));
  const std::uint16_t count = memory.Read16(At(request, request_offset::kTransferCount));
  if (block.IsNull()) return Fail(DeviceError::kGeneralFailure);
  // Zero must not get through: ExecuteRequest takes a zero count to mean that the request is no
  // IOCTL.
  if (count == 0) return Fail(DeviceError::kBadLength);
  // The block must lie whole inside its segment and inside memory.
  if (std::uint32_t{block.offset} + count > 0x10000 || block.Linear() + count > RealModeMemory::kSize) {
    // An end of exactly 0x10000 is allowed: offset 0xFFF0 takes 0x10 bytes but not 0x11. The sum
    // is 32 bits wide, so it cannot wrap past the test.
    return Fail(DeviceError::kGeneralFailure);
  }
  const std::uint8_t code = memory.Read8(block);
  BlockSize size{};
  Command cmd;
  if (input) {
    switch (code) {
      case block_code::kAudioDiskInfo:
        cmd = AudioDiskInfo{};
        size = kDiskInfoSize;
        break;
      case block_code::kDeviceStatus:
        cmd = DeviceStatus{};
        size = kStatusSize;
        break;
      case block_code::kAudioTrackInfo:
        // A one-byte block holds no track number; 0 stands in until the size check below refuses
        // the request.
        cmd = AudioTrackInfo{count >= 2 ? memory.Read8(At(block, 1)) : std::uint8_t{0}};
        size = kTrackInfoSize;
        break;
      case block_code::kQChannelInfo:
        cmd = QChannelInfo{};
        size = kQChannelSize;
        break;
      default:
        return Fail(DeviceError::kUnknownCommand);
    }
  } else {
    switch (code) {
      case block_code::kEjectDisk:
        cmd = EjectDisk{};
        break;
      case block_code::kCloseTray:
        cmd = CloseTray{};
        break;
      case block_code::kWriteControlString: {
        // Tested before the subtraction below, which would go under zero for a count of 1. A count
        // of 2 gives an empty title.
        if (count < kTitleHeader) return Fail(DeviceError::kBadLength);
        TellTitle tell{memory.Read8(At(block, 1)), std::string(count - kTitleHeader, '\0')};
        memory.Read(At(block, kTitleHeader),
                    std::span(reinterpret_cast<std::uint8_t*>(tell.title.data()), tell.title.size()));
        // Returns here because a title has no fixed size, so the check and the cut below do not
        // fit it.
        return Ok(Request{std::move(tell), block, count});
      }
      default:
        return Fail(DeviceError::kUnknownCommand);
    }
    size = kOutputSize;
  }
  if (count < size.least) return Fail(DeviceError::kBadLength);
  // The stored count both limits Put and is reported as moved: a caller giving 200 bytes for Audio
  // Disk Info gets 7, one giving 6 gets 6.
  return Ok(Request{cmd, block, std::min(count, size.full)});
}

}  // namespace

std::uint32_t LsnToRedBook(std::int32_t lsn) {
  // Positions before time zero clamp to 0. LSN 16000 is frame 16150: minute 3, second 35, frame
  // 25, packed as 0x032319.
  const std::int32_t frames = std::max(0, lsn + kFramesBeforeLsn0);
  // The limit keeps a very long time from spilling out of the minute's byte.
  const auto minute = static_cast<std::uint32_t>(std::min(frames / 4500, 255));
  const auto second = static_cast<std::uint32_t>(frames / 75 % 60);
  const auto frame = static_cast<std::uint32_t>(frames % 75);
  return (minute << 16) | (second << 8) | frame;
}

Decoded DecodeRequest(const RealModeMemory& memory, FarPtr request) {
  if (memory.Read8(At(request, request_offset::kLength)) < kHeaderLength) return Fail(DeviceError::kBadLength);
  if (memory.Read8(At(request, request_offset::kSubunit)) != 0) return Fail(DeviceError::kUnknownUnit);
  const std::uint8_t mode = memory.Read8(At(request, request_offset::kAddressingMode));
  switch (memory.Read8(At(request, request_offset::kCommand))) {
    case command::kIoctlInput:
      return DecodeIoctl(memory, request, true);
    case command::kIoctlOutput:
      return DecodeIoctl(memory, request, false);
    case command::kSeek: {
      SeekTo seek;
      if (auto e = DecodeAddress(mode, memory.Read32(At(request, request_offset::kSeekStart)), seek.lsn))
        return Fail(*e);
      return Ok(Request{seek});
    }
    case command::kPlayAudio: {
      PlayAudio play;
      if (auto e = DecodeAddress(mode, memory.Read32(At(request, request_offset::kPlayStart)), play.start_lsn)) {
        return Fail(*e);
      }
      play.frames = memory.Read32(At(request, request_offset::kPlayFrames));
      return Ok(Request{play});
    }
    case command::kStopAudio:
      return Ok(Request{StopAudio{}});
    case command::kResumeAudio:
      return Ok(Request{ResumeAudio{}});
    default:
      return Fail(DeviceError::kUnknownCommand);
  }
}

namespace {

std::optional<DeviceError> FromDrive(DriveResult r) {
  switch (r) {
    case DriveResult::kOk:
      return std::nullopt;
    case DriveResult::kNotReady:
      return DeviceError::kNotReady;
    case DriveResult::kNoSuchSector:
      return DeviceError::kSectorNotFound;
    case DriveResult::kNothingPaused:
    case DriveResult::kTrayStuck:
      return DeviceError::kGeneralFailure;
  }
  // Reached only by a value outside the cases above, which leave no default.
  return DeviceError::kGeneralFailure;
}

// Requests about the disc wait for it: not ready while there is none, and the
// first one after a new disc went in reports the change instead.
std::optional<DeviceError> NeedDisc(Drive& drive) {
  if (!drive.disc_ready()) return DeviceError::kNotReady;
  // Asked only once a disc is ready, so a request made while there is none does not use up the
  // change report.
  if (drive.TakeMediaChange()) return DeviceError::kInvalidDiskChange;
  return std::nullopt;
}

// The visitor for Command: an empty result means success. It needs an overload for each
// alternative, or std::visit does not compile. It keeps references, so it must not outlive the
// request, drive and memory it was given.
class Executor {
 public:
  Executor(const Request& request, Drive& drive, RealModeMemory& memory)
      : request_(request), drive_(drive), memory_(memory) {}

  // Bytes 1.. of the control block, cut at what the caller gave.
  void Put(std::uint16_t at, std::uint8_t v) {
    if (at < request_.transfer_count) memory_.Write8(At(request_.transfer, at), v);
  }
  // Low byte first, each byte cut on its own: in a 6-byte Audio Disk Info block the value at 3
  // fills bytes 3 to 5 and its top byte is dropped.
  void Put32(std::uint16_t at, std::uint32_t v) {
    for (std::uint16_t i = 0; i < 4; ++i)
      Put(static_cast<std::uint16_t>(at + i), static_cast<std::uint8_t>(v >> (8 * i)));
  }

  // Skips NeedDisc, so it answers with an empty drive too and leaves a pending disc change for a
  // later request to report.
  std::optional<DeviceError> operator()(const DeviceStatus&) {
    Put32(1, drive_.DeviceParameters());
    return std::nullopt;
  }
  std::optional<DeviceError> operator()(const AudioDiskInfo&) {
    if (auto e = NeedDisc(drive_)) return e;
    const auto toc = drive_.toc();
    if (!toc) return DeviceError::kNotReady;
    Put(1, static_cast<std::uint8_t>(toc->first_track));
    Put(2, static_cast<std::uint8_t>(toc->last_track));
    Put32(3, LsnToRedBook(toc->leadout_lsn));
    return std::nullopt;
  }
  std::optional<DeviceError> operator()(const AudioTrackInfo& q) {
    if (auto e = NeedDisc(drive_)) return e;
    const auto toc = drive_.toc();
    if (!toc) return DeviceError::kNotReady;
    const auto it =
        std::find_if(toc->tracks.begin(), toc->tracks.end(), [&](const TocTrack& t) { return t.number == q.track; });
    if (it == toc->tracks.end()) return DeviceError::kSectorNotFound;
    Put32(2, LsnToRedBook(it->start_lsn));
    Put(6, it->audio ? std::uint8_t{0} : kDataTrackControl);
    return std::nullopt;
  }
  std::optional<DeviceError> operator()(const QChannelInfo&) {
    if (auto e = NeedDisc(drive_)) return e;
    const auto toc = drive_.toc();
    if (!toc) return DeviceError::kNotReady;
    const std::int32_t lsn = drive_.position_lsn();
    // The track holding the position: the last one starting at or before it.
    const TocTrack* track = &toc->tracks.front();
    // Relies on the tracks being in ascending order of start. With starts 0, 1000 and 5000,
    // position 1200 ends on the second track, 200 frames in.
    for (const TocTrack& t : toc->tracks) {
      if (t.start_lsn <= lsn) track = &t;
    }
    const bool in_pregap = lsn < track->start_lsn;  // before the first track: counts down
    const std::int32_t relative = in_pregap ? track->start_lsn - lsn : lsn - track->start_lsn;
    // Control bits and position mode share this byte: 0x41 for a data track, 0x01 for audio.
    Put(1, static_cast<std::uint8_t>((track->audio ? 0 : kDataTrackControl) | kQAdrPosition));
    Put(2, static_cast<std::uint8_t>(track->number));
    Put(3, in_pregap ? 0 : 1);
    // A length, not a place on the disc: taking off the 150 frames that LsnToRedBook adds leaves
    // 200 frames as second 2, frame 50. The absolute time below keeps them. Both go out minute
    // first, unlike the packed values of Put32.
    const std::uint32_t rel = LsnToRedBook(relative - kFramesBeforeLsn0);
    Put(4, static_cast<std::uint8_t>(rel >> 16));
    Put(5, static_cast<std::uint8_t>(rel >> 8));
    Put(6, static_cast<std::uint8_t>(rel));
    Put(7, 0);
    const std::uint32_t abs = LsnToRedBook(lsn);
    Put(8, static_cast<std::uint8_t>(abs >> 16));
    Put(9, static_cast<std::uint8_t>(abs >> 8));
    Put(10, static_cast<std::uint8_t>(abs));
    return std::nullopt;
  }
  // The tray commands skip NeedDisc as well, since they must work with no disc in.
  std::optional<DeviceError> operator()(const EjectDisk&) { return FromDrive(drive_.OpenTray()); }
  std::optional<DeviceError> operator()(const CloseTray&) { return FromDrive(drive_.CloseTray()); }
  std::optional<DeviceError> operator()(const TellTitle& t) {
    if (auto e = NeedDisc(drive_)) return e;
    return FromDrive(drive_.TellTitle(t.number, t.title));
  }
  // Here and in the transport commands below, the request that reports a disc change never reaches
  // the drive; the caller has to send it again.
  std::optional<DeviceError> operator()(const SeekTo& s) {
    if (auto e = NeedDisc(drive_)) return e;
    return FromDrive(drive_.Seek(s.lsn));
  }
  std::optional<DeviceError> operator()(const PlayAudio& p) {
    if (auto e = NeedDisc(drive_)) return e;
    return FromDrive(drive_.Play(p.start_lsn, p.frames));
  }
  std::optional<DeviceError> operator()(const StopAudio&) {
    if (auto e = NeedDisc(drive_)) return e;
    return FromDrive(drive_.Stop());
  }
  std::optional<DeviceError> operator()(const ResumeAudio&) {
    if (auto e = NeedDisc(drive_)) return e;
    return FromDrive(drive_.Resume());
  }

 private:
  const Request& request_;
  Drive& drive_;
  RealModeMemory& memory_;
};

// Done is set even on failure, and busy follows the drive, not the request: a sector not found
// while audio plays gives 0x8308.
std::uint16_t Status(std::optional<DeviceError> error, const Drive& drive) {
  std::uint16_t s = status_bits::kDone;
  if (drive.playing()) s |= status_bits::kBusy;
  if (error) s = static_cast<std::uint16_t>(s | status_bits::kError | static_cast<std::uint8_t>(*error));
  return s;
}

}  // namespace

std::uint16_t ErrorStatus(DeviceError error, const Drive& drive) { return Status(error, drive); }

std::uint16_t ExecuteRequest(const Request& request, Drive& drive, RealModeMemory& memory, FarPtr request_ptr) {
  Executor executor(request, drive, memory);
  const std::optional<DeviceError> error = std::visit(executor, request.command);
  // Without this test a play request would lose its frame count, which lies at the same offset 18
  // as an IOCTL's transfer count.
  const bool ioctl = request.transfer_count > 0;
  if (ioctl) {
    // The driver reports how much it moved: nothing when it refused.
    memory.Write16(At(request_ptr, request_offset::kTransferCount), error ? std::uint16_t{0} : request.transfer_count);
  }
  // Built after the command has run, so the busy bit shows the state it left the drive in.
  return Status(error, drive);
}

}  // namespace kestrel::platform::mscdex
