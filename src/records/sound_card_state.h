// The sound card's base port and type, found once at start.
#pragma once

#include <cstdint>

namespace kestrel::mixer {

struct SoundCardState {
  std::uint16_t sbBasePort = 0x210;
  std::int16_t sbCardType = 0;
  std::uint8_t sbDspMajor = 0;
  std::uint8_t sbDspMinor = 0;
};

}  // namespace kestrel::mixer
