/*
 * Wraps the mouse driver's interrupt in typed functions. Each one goes through Call, which loads
 * the registers, raises INT 33h and returns the registers as the driver left them.
 */
#include "mouse/mouse_calls.h"

namespace kestrel::mouse {

namespace {
using platform::Machine;
using platform::Regs;
constexpr std::uint8_t kMouseInt = 0x33;

// BX goes in as Regs initialises it; the functions used here take their arguments in CX and DX.
Regs Call(Machine& machine, std::uint16_t function, std::uint16_t cx = 0, std::uint16_t dx = 0) {
  Regs regs;
  regs.ax = function;
  regs.cx = cx;
  regs.dx = dx;
  machine.Interrupt(kMouseInt, regs);
  return regs;
}
}  // namespace

bool ResetMouse(Machine& machine, std::int16_t& buttonCount) {
  const Regs regs = Call(machine, 0x0000);
  const bool present = regs.ax != 0;
  buttonCount = present ? (regs.bx == 0xFFFF ? 2 : 3) : 0;
  return present;
}

void ShowMouse(Machine& machine) { Call(machine, 0x0001); }

// The driver counts hides, so each HideMouse needs its own ShowMouse before the pointer reappears.
void HideMouse(Machine& machine) { Call(machine, 0x0002); }

std::uint16_t ReadMouse(Machine& machine, std::int16_t& x, std::int16_t& y) {
  const Regs regs = Call(machine, 0x0003);
  x = static_cast<std::int16_t>(regs.cx);
  y = static_cast<std::int16_t>(regs.dx);
  return regs.bx;
}

void MoveMouse(Machine& machine, std::int16_t x, std::int16_t y) {
  Call(machine, 0x0004, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
}

// The minimum travels in CX and the maximum in DX.
void SetMouseVerticalRange(Machine& machine, std::int16_t min, std::int16_t max) {
  Call(machine, 0x0008, static_cast<std::uint16_t>(min), static_cast<std::uint16_t>(max));
}

}  // namespace kestrel::mouse
