// Little-endian fields of device requests and control blocks, written and read
// byte by byte so the layout is the same whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrel::cdaudio {

inline void PutLe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  PutLe16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  PutLe16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{GetLe16(bytes, at)} | (std::uint32_t{GetLe16(bytes, at + 2)} << 16);
}

}  // namespace kestrel::cdaudio
