// The program's calls of the mouse driver through INT 33h.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"

namespace kestrel::mouse {

using platform::Machine;

// AX=0: present when AX comes back non-zero; buttons 2 for BX=FFFFh, 3 otherwise, 0 when absent.
bool ResetMouse(Machine& machine, std::int16_t& buttonCount);
void ShowMouse(Machine& machine);
void HideMouse(Machine& machine);
// AX=3: x = CX, y = DX; the result is BX (bit 0 left, bit 1 right, bit 2 middle).
std::uint16_t ReadMouse(Machine& machine, std::int16_t& x, std::int16_t& y);
void MoveMouse(Machine& machine, std::int16_t x, std::int16_t y);
void SetMouseVerticalRange(Machine& machine, std::int16_t min, std::int16_t max);

}  // namespace kestrel::mouse
