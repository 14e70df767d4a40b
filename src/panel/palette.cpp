/*
 * Moves colours between the VGA's DAC registers and a shadow copy in the shared context.
 * SaveAndBlankPalette fills the shadow and blackens the screen, SetPaletteEntry edits the shadow
 * unseen, and FadeIn brings the result up. That order matters, because saving overwrites every
 * shadow entry. SetDacColour and FadeOut act on the hardware directly and leave the shadow alone.
 */
#include "panel/palette.h"

#include <array>
#include <cstddef>
#include <span>

#include "platform/machine/regs.h"

namespace kestrel::panel {
namespace {

constexpr std::uint8_t kVideoBios = 0x10;
constexpr std::uint16_t kSetOneDacRegister = 0x1010;
constexpr std::uint16_t kSetDacBlock = 0x1012;
constexpr std::uint16_t kReadDacBlock = 0x1017;
constexpr std::uint8_t kSetCursorShape = 0x01;

// The first 64 registers are handled as one block, three bytes each, 192 in all.
constexpr std::uint16_t kRegisterCount = 64;
constexpr std::uint16_t kTableBytes = kRegisterCount * 3;
constexpr int kFadeSteps = 32;
constexpr int kFadeOutStepDelay_ms = 10;

using DacTable = std::array<std::uint8_t, kTableBytes>;

// The BIOS takes its tables through ES:DX, so each block call goes through
// the transfer buffer in conventional memory.
void BlockCall(Context& ctx, std::uint16_t function, DacTable& table) {
  auto& memory = ctx.machine.memory();
  platform::TransferBlock block(memory, kTableBytes);
  // The table is copied in before a set and copied out after a read; the interrupt itself sees
  // just the transfer buffer.
  if (function == kSetDacBlock) memory.Write(block.ptr(), table);
  platform::Regs regs;
  regs.ax = function;
  regs.bx = 0;
  regs.cx = kRegisterCount;
  regs.es = block.ptr().segment;
  regs.dx = block.ptr().offset;
  ctx.machine.Interrupt(kVideoBios, regs);
  if (function == kReadDacBlock) memory.Read(block.ptr(), table);
}

DacTable FromShadow(const PaletteShadow& shadow) {
  DacTable table{};
  for (std::size_t r = 0; r < kRegisterCount; ++r)
    for (std::size_t c = 0; c < 3; ++c) table[r * 3 + c] = shadow.entries[r][c];
  return table;
}

// Multiplying before dividing keeps the precision: 45 at step 16 of 32 gives 720 / 32 = 22. The
// product is an int, so it does not overflow a byte.
DacTable Scaled(const DacTable& from, int k, int divisor) {
  DacTable out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(from[i] * k / divisor);
  return out;
}

}  // namespace

// In 16-colour modes the default attribute palette sends these indices to other DAC registers, so
// writing register 6 for colour 6 would change nothing on screen.
int DacRegisterOf(int index) {
  if (index == 6) return 20;
  if (index >= 8 && index <= 15) return index + 48;
  return index;
}

// Changes the shadow alone; the colour becomes visible with the next FadeIn.
void SetPaletteEntry(Context& ctx, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const int reg = DacRegisterOf(index);
  // An index above 15 names a register directly; past the 64 there is nothing to edit.
  if (reg >= kRegisterCount) return;
  ctx.paletteShadow.entries[static_cast<std::size_t>(reg)] = {red, green, blue};
}

// Components are 6-bit DAC values, 0 to 63. Indices not listed, such as kLightText, keep what
// SaveAndBlankPalette read.
void SetPanelColours(Context& ctx) {
  SetPaletteEntry(ctx, colour::kOutline, 0, 0, 0);
  SetPaletteEntry(ctx, colour::kBackground, 0, 0, 0);
  SetPaletteEntry(ctx, colour::kDarkEdge, 5, 5, 5);
  SetPaletteEntry(ctx, colour::kPressedText, 30, 30, 30);
  SetPaletteEntry(ctx, colour::kUnlit, 4, 10, 4);
  SetPaletteEntry(ctx, colour::kLit, 1, 45, 60);
  SetPaletteEntry(ctx, colour::kScreen, 8, 8, 15);
  SetPaletteEntry(ctx, colour::kShade, 10, 10, 10);
}

// Takes effect at once but is not recorded in the shadow, so a later FadeIn replaces it with the
// shadow's colour.
void SetDacColour(Context& ctx, std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue) {
  platform::Regs regs;
  regs.ax = kSetOneDacRegister;
  regs.bx = static_cast<std::uint16_t>(DacRegisterOf(index));
  regs.set_dh(static_cast<std::uint8_t>(red));
  regs.set_ch(static_cast<std::uint8_t>(green));
  regs.set_cl(static_cast<std::uint8_t>(blue));
  ctx.machine.Interrupt(kVideoBios, regs);
}

void SaveAndBlankPalette(Context& ctx) {
  DacTable table{};
  BlockCall(ctx, kReadDacBlock, table);
  for (std::size_t r = 0; r < kRegisterCount; ++r)
    for (std::size_t c = 0; c < 3; ++c) ctx.paletteShadow.entries[r][c] = table[r * 3 + c];
  DacTable black{};
  BlockCall(ctx, kSetDacBlock, black);
}

// Starts from what the DAC shows now, not from the shadow. The factor runs from 31/31, the
// unchanged picture, to 0, black, with waits of about 320 ms in all.
void FadeOut(Context& ctx) {
  DacTable shown{};
  BlockCall(ctx, kReadDacBlock, shown);
  for (int k = kFadeSteps - 1; k >= 0; --k) {
    DacTable step = Scaled(shown, k, kFadeSteps - 1);
    BlockCall(ctx, kSetDacBlock, step);
    ctx.runtime.Delay(kFadeOutStepDelay_ms);
  }
}

void FadeIn(Context& ctx) {
  const DacTable target = FromShadow(ctx.paletteShadow);
  // Starting at 1 and ending at 32/32 makes the last step exactly the shadow's colours.
  for (int k = 1; k <= kFadeSteps; ++k) {
    DacTable step = Scaled(target, k, kFadeSteps);
    BlockCall(ctx, kSetDacBlock, step);
  }
}

void SetCursorVisible(Context& ctx, bool visible) {
  platform::Regs regs;
  regs.set_ah(kSetCursorShape);
  // Visible: an underline on scan lines 14 and 15. Hidden: the cursor-off bits.
  regs.cx = visible ? std::uint16_t{0x0E0F} : std::uint16_t{0x6000};
  ctx.machine.Interrupt(kVideoBios, regs);
}

}  // namespace kestrel::panel
