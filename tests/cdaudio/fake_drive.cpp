/*
 * Plays the CD-ROM driver behind INT 2Fh. The interrupt handler copies the registers, the request
 * and any control block out of real-mode memory, picks a status, fills the block where a query
 * asks for data, and writes the status back into the request header. A test sets the public fields
 * before the call and reads the recorded calls afterwards.
 */
#include "fake_drive.h"

#include "cdaudio/device_request.h"

namespace kestrel::testing {

namespace {

void Put32(platform::RealModeMemory& memory, platform::FarPtr at, std::uint32_t value) { memory.Write32(at, value); }

// The offset wraps inside its segment, as real-mode addressing does: FFFFh plus 2 is 0001h.
platform::FarPtr Plus(platform::FarPtr p, int n) {
  return platform::FarPtr{p.segment, static_cast<std::uint16_t>(p.offset + n)};
}

}  // namespace

// Bounds-checked, so reading past a 24-byte SEEK request throws instead of giving a stray value.
std::uint16_t RecordedCall::Le16(std::size_t at) const {
  return static_cast<std::uint16_t>(request.at(at) | (request.at(at + 1) << 8));
}

std::uint32_t RecordedCall::Le32(std::size_t at) const {
  return std::uint32_t{Le16(at)} | (std::uint32_t{Le16(at + 2)} << 16);
}

// The handler keeps a pointer to this object, which must stay in place for as long as the
// interrupt can be raised.
FakeDrive::FakeDrive(platform::Machine& machine) : machine_(machine) {
  machine_.SetVector(0x2F, [this](platform::Regs& regs) { Answer(regs); });
}

void FakeDrive::SetToc(std::uint8_t first, std::uint8_t last, std::vector<RedBookAddress> trackStarts,
                       RedBookAddress leadOutAddress) {
  firstTrack = first;
  lastTrack = last;
  starts.clear();
  // Keyed by track number: with first 2, the first start belongs to track 2. Tracks without a
  // start are answered with an error.
  for (std::size_t i = 0; i < trackStarts.size(); ++i) starts[first + static_cast<int>(i)] = trackStarts[i];
  leadOut = leadOutAddress;
}

std::vector<RecordedCall> FakeDrive::CallsOf(std::uint8_t command) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls) {
    if (c.command() == command) out.push_back(c);
  }
  return out;
}

void FakeDrive::Answer(platform::Regs& regs) {
  platform::RealModeMemory& memory = machine_.memory();
  if (regs.ax == 0x1500) {
    regs.bx = driveCount;
    regs.cx = firstLetter;
    return;
  }
  if (regs.ax != 0x1510) return;

  const platform::FarPtr at{regs.es, regs.bx};
  RecordedCall call;
  call.regs = regs;
  const std::uint8_t command = memory.Read8(Plus(at, 2));
  call.request.resize(command == cdaudio::command::kSeek ? 24 : 26);
  memory.Read(at, call.request);

  const bool ioctl = command == cdaudio::command::kIoctlInput || command == cdaudio::command::kIoctlOutput;
  // A pointer for IOCTL requests alone; PLAY keeps its start address in these bytes.
  const platform::FarPtr buffer = platform::FarPtr::FromPacked(call.Le32(14));
  if (ioctl) {
    call.sent.resize(call.Le16(18));
    memory.Read(buffer, call.sent);
  }

  std::uint16_t status = cdaudio::status::kDone;
  // A queued status replaces the whole answer: no block is filled and `playing` keeps its value,
  // even for 0100h.
  if (!answers.empty()) {
    status = answers.front();
    answers.pop_front();
  } else if (command == cdaudio::command::kIoctlInput) {
    status = Fill(call, buffer);
  } else if (command == cdaudio::command::kPlayAudio) {
    playing = true;
  } else if (command == cdaudio::command::kStopAudio) {
    playing = false;
  }
  memory.Write16(Plus(at, 3), status);
  calls.push_back(std::move(call));
}

std::uint16_t FakeDrive::Fill(const RecordedCall& call, platform::FarPtr buffer) {
  platform::RealModeMemory& memory = machine_.memory();
  std::uint16_t status = cdaudio::status::kDone;
  switch (call.blockCode()) {
    case 0x0A: {  // Audio Disk Info: six bytes transferred
      memory.Write8(Plus(buffer, 1), firstTrack);
      memory.Write8(Plus(buffer, 2), lastTrack);
      // Low byte first, so 002D0C21h is stored as 21 0C 2D. The fourth byte is not transferred.
      const auto lo = static_cast<std::uint32_t>(leadOut);
      memory.Write8(Plus(buffer, 3), static_cast<std::uint8_t>(lo));
      memory.Write8(Plus(buffer, 4), static_cast<std::uint8_t>(lo >> 8));
      memory.Write8(Plus(buffer, 5), static_cast<std::uint8_t>(lo >> 16));
      break;
    }
    case 0x06:
      Put32(memory, Plus(buffer, 1), deviceParameters);
      break;
    case 0x0B: {
      const auto it = starts.find(call.sent.at(1));
      // Returns before writing, so the caller's block stays as it was sent.
      if (it == starts.end()) return cdaudio::status::kError | cdaudio::status::kDone | 0x0C;
      Put32(memory, Plus(buffer, 2), static_cast<std::uint32_t>(it->second));
      memory.Write8(Plus(buffer, 6), 0x01);
      break;
    }
    case 0x0C:
      memory.Write8(Plus(buffer, 2), qTrack);
      memory.Write8(Plus(buffer, 3), 1);
      for (int i = 0; i < 3; ++i) {
        memory.Write8(Plus(buffer, 4 + i), qTrackTime[i]);
        memory.Write8(Plus(buffer, 8 + i), qDiscTime[i]);
      }
      if (playing) status |= cdaudio::status::kBusy;
      break;
    default:
      return cdaudio::status::kError | cdaudio::status::kDone | cdaudio::status::kUnknownCommand;
  }
  return status;
}

}  // namespace kestrel::testing
