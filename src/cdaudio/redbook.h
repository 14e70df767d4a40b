// Disc times: the packed Red Book address (frame, second, minute, 0), the
// minute:second:frame triple and the linear frame count, 75 frames a second.
#pragma once

#include <cstdint>

#include "records/player_state.h"

namespace kestrel::cdaudio {

struct MsfTime {
  std::int16_t minutes = 0;
  std::int16_t seconds = 0;
  std::int16_t frames = 0;
  friend bool operator==(const MsfTime&, const MsfTime&) = default;
};

void NormalizeMsf(std::int16_t& minutes, std::int16_t& seconds, std::int16_t& frames);
RedBookAddress MsfToRedBook(std::int16_t minutes, std::int16_t seconds, std::int16_t frames);
FrameCount MsfToFrameCount(std::int16_t minutes, std::int16_t seconds, std::int16_t frames);
FrameCount RedBookToFrameCount(RedBookAddress address);

// Taking an address apart; bits 24-31 are never looked at.
constexpr std::int16_t RedBookMinute(RedBookAddress a) { return static_cast<std::int16_t>((a >> 16) & 0xFF); }
constexpr std::int16_t RedBookSecond(RedBookAddress a) { return static_cast<std::int16_t>((a >> 8) & 0xFF); }
constexpr std::int16_t RedBookFrame(RedBookAddress a) { return static_cast<std::int16_t>(a & 0xFF); }

}  // namespace kestrel::cdaudio
