// Upper-case hexadecimal digits with leading zeros, most significant first.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::cdaudio {

std::string HexByte(std::uint8_t value);
std::string HexWord(std::uint16_t value);
// Six digits for 0..FFFFFFh; "??????" for anything else, negative values included.
std::string Hex24(std::int64_t value);

}  // namespace kestrel::cdaudio
