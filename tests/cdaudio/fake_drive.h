// A small CD-ROM driver on INT 2Fh for tests: it records every call with its
// registers and bytes, answers the control blocks from a table of contents
// the test gives it, and can be told the status words of the next requests.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/machine/machine.h"
#include "records/player_state.h"

namespace kestrel::testing {

struct RecordedCall {
  platform::Regs regs;                // on entry
  std::vector<std::uint8_t> request;  // 24 bytes for SEEK, 26 for the rest
  std::vector<std::uint8_t> sent;     // the control block's transferred bytes, as sent

  std::uint8_t command() const { return request.at(2); }
  std::uint8_t blockCode() const { return sent.empty() ? 0 : sent[0]; }
  std::uint32_t Le32(std::size_t at) const;
  std::uint16_t Le16(std::size_t at) const;
};

class FakeDrive {
 public:
  explicit FakeDrive(platform::Machine& machine);

  // Table of contents: tracks first..last with their starts, and the lead-out.
  void SetToc(std::uint8_t first, std::uint8_t last, std::vector<RedBookAddress> starts, RedBookAddress leadOut);

  std::uint8_t firstTrack = 0;
  std::uint8_t lastTrack = 0;
  std::map<int, RedBookAddress> starts;
  RedBookAddress leadOut = 0;
  std::uint32_t deviceParameters = 0;
  // Q-channel answer: bytes 1..10 of the block (control, track, index, times).
  std::uint8_t qTrack = 1;
  std::uint8_t qTrackTime[3] = {0, 0, 0};
  std::uint8_t qDiscTime[3] = {0, 0, 0};
  bool playing = false;

  // Status words for the next requests, in order; an answer with the error
  // bit fills no block. Afterwards every request is answered "done".
  std::deque<std::uint16_t> answers;

  // Installation check: BX drives, CX first drive letter.
  std::uint16_t driveCount = 1;
  std::uint16_t firstLetter = 3;

  std::vector<RecordedCall> calls;
  std::vector<RecordedCall> CallsOf(std::uint8_t command) const;

 private:
  void Answer(platform::Regs& regs);
  std::uint16_t Fill(const RecordedCall& call, platform::FarPtr buffer);

  platform::Machine& machine_;
};

}  // namespace kestrel::testing
