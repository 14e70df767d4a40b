// The machine the program runs on: registers are passed to interrupt handlers
// installed on the 256 vectors, conventional memory holds what far pointers
// name, and the port space reaches the emulated cards.
//
// Interrupt(n) on a vector with no handler returns with the registers as they
// were, like a vector that points at an IRET.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/machine/ports.h"
#include "platform/machine/real_mode_memory.h"
#include "platform/machine/regs.h"

namespace kestrel::platform {

using InterruptHandler = std::function<void(Regs&)>;

class Machine {
 public:
  void SetVector(std::uint8_t n, InterruptHandler handler);
  const InterruptHandler& Vector(std::uint8_t n) const { return vectors_[n]; }
  void Interrupt(std::uint8_t n, Regs& regs);

  RealModeMemory& memory() { return memory_; }
  const RealModeMemory& memory() const { return memory_; }
  Ports& ports() { return ports_; }

 private:
  std::array<InterruptHandler, 256> vectors_{};
  RealModeMemory memory_;
  Ports ports_;
};

}  // namespace kestrel::platform
