// The register set a real-mode interrupt call carries: the general registers
// with their byte halves, the index registers, ES and the flags.
#pragma once

#include <cstdint>

namespace kestrel::platform {

// The eight words are the only storage; the byte halves are computed from them on each call, so a
// change to ax shows at once in ah() and al(). A handler receives the struct by reference and
// leaves its results in it.
struct Regs {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t es = 0;
  std::uint16_t flags = 0;

  // A mask for bit 0 of flags: set or clear it with OR and AND so that the other flag bits
  // survive.
  static constexpr std::uint16_t kCarryFlag = 0x0001;

  constexpr std::uint8_t ah() const { return High(ax); }
  constexpr std::uint8_t al() const { return Low(ax); }
  constexpr std::uint8_t bh() const { return High(bx); }
  constexpr std::uint8_t bl() const { return Low(bx); }
  constexpr std::uint8_t ch() const { return High(cx); }
  constexpr std::uint8_t cl() const { return Low(cx); }
  constexpr std::uint8_t dh() const { return High(dx); }
  constexpr std::uint8_t dl() const { return Low(dx); }

  // A half-register write keeps the other half: with ax at 1234h, set_ah(0xAB) gives AB34h and
  // set_al(0xAB) gives 12ABh.
  constexpr void set_ah(std::uint8_t v) { SetHigh(ax, v); }
  constexpr void set_al(std::uint8_t v) { SetLow(ax, v); }
  constexpr void set_bh(std::uint8_t v) { SetHigh(bx, v); }
  constexpr void set_bl(std::uint8_t v) { SetLow(bx, v); }
  constexpr void set_ch(std::uint8_t v) { SetHigh(cx, v); }
  constexpr void set_cl(std::uint8_t v) { SetLow(cx, v); }
  constexpr void set_dh(std::uint8_t v) { SetHigh(dx, v); }
  constexpr void set_dl(std::uint8_t v) { SetLow(dx, v); }

  friend constexpr bool operator==(const Regs&, const Regs&) = default;

 private:
  static constexpr std::uint8_t High(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
  static constexpr std::uint8_t Low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
  // The shift works on v promoted to int, so no bit is lost before the cast narrows the result
  // back to a word.
  static constexpr void SetHigh(std::uint16_t& r, std::uint8_t v) {
    r = static_cast<std::uint16_t>((r & 0x00FF) | (v << 8));
  }
  static constexpr void SetLow(std::uint16_t& r, std::uint8_t v) { r = static_cast<std::uint16_t>((r & 0xFF00) | v); }
};

}  // namespace kestrel::platform
