/*
 * Keeps a 16-colour screen in memory, one byte a pixel, and the two-step palette that colours it:
 * a pixel's value picks one of 16 attributes, which picks one of 64 DAC registers holding six-bit
 * levels. Text cells are drawn through SetPixel, which passes only real changes to the dirty
 * region. INT 10h calls arrive by the vector that Install sets and change the cursor shape or read
 * and write the DAC.
 */
#include "platform/vga/vga.h"

#include <algorithm>
#include <span>

#include "platform/graphics/text_font.h"

namespace kestrel::platform {
namespace {

// Register i of the EGA-compatible default set: bits 0..2 add two thirds of
// blue, green, red; bits 3..5 add one third.
constexpr Rgb6 DefaultDac(int i) {
  // The weights 42 and 21 add up to 63, the full six-bit level. Register 20 has bits 2 and 4 set,
  // which gives red 42, green 21, blue 0: brown.
  auto part = [i](int high_bit, int low_bit) {
    return static_cast<std::uint8_t>(((i >> high_bit) & 1) * 42 + ((i >> low_bit) & 1) * 21);
  };
  return Rgb6{part(2, 5), part(1, 4), part(0, 3)};
}

constexpr std::uint8_t DefaultAttribute(int index) {
  if (index == 6) return 20;
  // Colours 8 to 15 land on registers 56 to 63, whose bits 3 to 5 are all set, so each channel
  // gains 21: colour 8 becomes the grey 21, 21, 21.
  if (index >= 8) return static_cast<std::uint8_t>(index + 48);
  return static_cast<std::uint8_t>(index);
}

constexpr std::uint8_t Six(std::uint8_t v) { return static_cast<std::uint8_t>(v & 63); }

constexpr int kDacCount = 64;

}  // namespace

Vga::Vga() : framebuffer_(static_cast<std::size_t>(kWidth) * kHeight, 0) { ResetPalette(); }

void Vga::Install(Machine& machine) {
  // The handler holds references to this object and to the machine, so both must live as long as
  // the vector can be called.
  machine.SetVector(0x10, [this, &machine](Regs& regs) { HandleInt10(machine, regs); });
}

std::uint8_t Vga::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
  return framebuffer_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
}

void Vga::SetPixel(int x, int y, std::uint8_t colour) {
  // Drawing off the screen is dropped here, so WriteCell needs no clipping of its own.
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  std::uint8_t& pixel = framebuffer_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
  const auto value = static_cast<std::uint8_t>(colour & 15);
  // The panel redraws labels and indicators on every pass; only a new value is a change.
  if (pixel == value) return;
  pixel = value;
  dirty_.AddPixel(x, y);
}

void Vga::SetGraphicsMode(bool on) {
  // A mode set clears video memory and reloads the default palette.
  graphics_mode_ = on;
  std::fill(framebuffer_.begin(), framebuffer_.end(), std::uint8_t{0});
  ResetPalette();
  // The fill bypasses SetPixel, so the whole screen has to be marked by hand.
  dirty_.AddAll();
  if (mode_listener_) mode_listener_(on);
}

void Vga::SetAttribute(int index, std::uint8_t dac_register) {
  attribute_[static_cast<std::size_t>(index & 15)] = Six(dac_register);
}

// Takes a colour number, not a DAC register as SetAttribute does: 9 stores register 57.
void Vga::SetBkColor(int n) { attribute_[0] = DefaultAttribute(n & 15); }

void Vga::ResetPalette() {
  for (int i = 0; i < kDacCount; ++i) dac_[static_cast<std::size_t>(i)] = DefaultDac(i);
  for (int i = 0; i < 16; ++i) attribute_[static_cast<std::size_t>(i)] = DefaultAttribute(i);
}

Rgb8 Vga::ShownColour(int index) const {
  const Rgb6 v = Dac(Attribute(index));
  // Adding 31, half of 63, rounds to nearest: 21 becomes 85 and 63 becomes 255.
  auto eight = [](std::uint8_t c) { return static_cast<std::uint8_t>((c * 255 + 31) / 63); };
  return Rgb8{eight(v.r), eight(v.g), eight(v.b)};
}

std::array<Rgb8, 16> Vga::ShownPalette() const {
  std::array<Rgb8, 16> out{};
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = ShownColour(i);
  return out;
}

void Vga::WriteCell(int column, int row, std::uint8_t ch, std::uint8_t colour) {
  const auto& glyph = TextFontGlyph(ch);
  // Cells count from 1, so column 1, row 1 starts at pixel 0, 0. Clear glyph bits are written as
  // colour 0, which erases what the cell held.
  const int x0 = 8 * (column - 1);
  const int y0 = 16 * (row - 1);
  for (int dy = 0; dy < 16; ++dy) {
    const std::uint8_t bits = glyph[static_cast<std::size_t>(dy)];
    for (int dx = 0; dx < 8; ++dx) {
      SetPixel(x0 + dx, y0 + dy, (bits & (0x80 >> dx)) != 0 ? colour : std::uint8_t{0});
    }
  }
}

void Vga::HandleInt10(Machine& machine, Regs& regs) {
  if (regs.ah() == 0x01) {
    cursor_start_ = regs.ch();
    cursor_end_ = regs.cl();
    if (!graphics_mode_ && cursor_listener_) cursor_listener_(cursor_visible());
    return;
  }
  if (regs.ah() != 0x10) return;

  // Only the 64 registers a 16-colour mode can show exist here; the part of a
  // block beyond them is left alone in memory and in the DAC.
  const int first = regs.bx;
  const FarPtr table{regs.es, regs.dx};
  switch (regs.al()) {
    case 0x10:
      if (first < kDacCount) SetDac(first, Rgb6{Six(regs.dh()), Six(regs.ch()), Six(regs.cl())});
      break;
    case 0x12:
    case 0x17: {
      // With BX 60 and CX 10 only registers 60 to 63 are moved, 12 bytes; a start of 64 or more
      // moves none.
      const int count = first < kDacCount ? std::min<int>(regs.cx, kDacCount - first) : 0;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 3);
      if (regs.al() == 0x12) {
        machine.memory().Read(table, bytes);
        for (int i = 0; i < count; ++i) {
          const auto* p = &bytes[static_cast<std::size_t>(i) * 3];
          SetDac(first + i, Rgb6{Six(p[0]), Six(p[1]), Six(p[2])});
        }
        ++dac_block_writes_;
      } else {
        for (int i = 0; i < count; ++i) {
          const Rgb6 v = Dac(first + i);
          auto* p = &bytes[static_cast<std::size_t>(i) * 3];
          p[0] = v.r;
          p[1] = v.g;
          p[2] = v.b;
        }
        machine.memory().Write(table, bytes);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace kestrel::platform
