// The VGA adapter and its BIOS (INT 10h). Owns the 640 x 480 framebuffer of
// colour indices, the 16 attribute palette registers and the 64 DAC registers.
// Answers AX=1010h, 1012h, 1017h and AH=01h; writes console characters into
// 8 x 16 cells while the graphics mode is on. Never draws the mouse pointer.
// Records where the picture changed (a pixel that took a new value, a mode
// set) for the presenter, which shows only those parts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/vga/dirty_region.h"

namespace kestrel::platform {

struct Rgb6 {
  std::uint8_t r = 0, g = 0, b = 0;  // 0..63 each
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

class Vga {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  Vga();

  // Installs the INT 10h handler on the machine.
  void Install(Machine& machine);

  // Framebuffer of colour indices 0..15; out-of-range reads give 0, writes are dropped.
  std::uint8_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, std::uint8_t colour);
  const std::vector<std::uint8_t>& framebuffer() const { return framebuffer_; }
  // For writers that move whole areas (a clear, a scroll): the whole screen counts as changed.
  std::vector<std::uint8_t>& WritableFramebuffer() {
    dirty_.AddAll();
    return framebuffer_;
  }
  // What changed since the presenter last took it.
  DirtyRegion& dirty() { return dirty_; }

  // Mode: text (the console is the terminal) or the 640 x 480 graphics mode.
  void SetGraphicsMode(bool on);
  bool graphics_mode() const { return graphics_mode_; }
  // Told of every mode set, after it (the host makes its window on the first graphics mode).
  void SetModeListener(std::function<void(bool graphics)> listener) { mode_listener_ = std::move(listener); }

  // Registers.
  Rgb6 Dac(int reg) const { return dac_[static_cast<std::size_t>(reg & 63)]; }
  void SetDac(int reg, Rgb6 v) { dac_[static_cast<std::size_t>(reg & 63)] = v; }
  std::uint8_t Attribute(int index) const { return attribute_[static_cast<std::size_t>(index & 15)]; }
  void SetAttribute(int index, std::uint8_t dac_register);
  // Points attribute register 0 at the DAC register that colour index n maps to by default.
  void SetBkColor(int n);
  // Restores the default attribute mapping and DAC values (mode set).
  void ResetPalette();

  // What colour index i looks like on screen now: attribute -> DAC -> 8-bit RGB.
  Rgb8 ShownColour(int index) const;
  std::array<Rgb8, 16> ShownPalette() const;

  // BIOS character output in graphics mode: cell (column, row), both from 1,
  // at pixel (8(column-1), 16(row-1)); glyph pixels in `colour`, the rest colour 0.
  void WriteCell(int column, int row, std::uint8_t ch, std::uint8_t colour);

  // Text cursor shape (AH=01h) as last set: CH, CL. Hidden when bit 5 of CH is set.
  std::uint8_t cursor_start() const { return cursor_start_; }
  std::uint8_t cursor_end() const { return cursor_end_; }
  bool cursor_visible() const { return (cursor_start_ & 0x20) == 0; }
  // Told about cursor changes in text mode (the runtime shows or hides the terminal cursor).
  void SetCursorListener(std::function<void(bool visible)> listener) { cursor_listener_ = std::move(listener); }

  // Counts every block write of the DAC (AX=1012h), for tests of fades.
  int dac_block_writes() const { return dac_block_writes_; }

 private:
  void HandleInt10(Machine& machine, Regs& regs);

  std::vector<std::uint8_t> framebuffer_;
  std::array<Rgb6, 64> dac_{};
  std::array<std::uint8_t, 16> attribute_{};
  bool graphics_mode_ = false;
  std::uint8_t cursor_start_ = 0x0E;
  std::uint8_t cursor_end_ = 0x0F;
  std::function<void(bool)> cursor_listener_;
  std::function<void(bool)> mode_listener_;
  int dac_block_writes_ = 0;
  DirtyRegion dirty_{kWidth, kHeight};
};

}  // namespace kestrel::platform
