// The in-memory copy of the 64 DAC registers that the panel's colours are
// edited in and faded to.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel::panel {

struct PaletteShadow {
  std::array<std::array<std::uint8_t, 3>, 64> entries{};  // red, green, blue by DAC register
};

}  // namespace kestrel::panel
