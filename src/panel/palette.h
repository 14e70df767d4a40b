// The panel's colours and the fades, through the VGA BIOS (INT 10h), with the
// palette shadow as the target of every fade-in; and the text cursor shape.
#pragma once

#include <cstdint>

#include "records/context.h"

namespace kestrel::panel {

namespace colour {
inline constexpr int kBackground = 0;
inline constexpr int kUnlit = 1;
inline constexpr int kPressedText = 2;
inline constexpr int kScreen = 4;
inline constexpr int kDarkEdge = 5;
inline constexpr int kOutline = 6;
inline constexpr int kLightText = 7;
inline constexpr int kLightEdge = 8;
inline constexpr int kLit = 10;
inline constexpr int kShade = 11;
inline constexpr int kCurrent = 12;
inline constexpr int kDialogText = 15;
}  // namespace colour

// Colour index to DAC register: 6 -> 20, 8..15 -> 56..63, anything else unchanged.
int DacRegisterOf(int index);

void SetPanelColours(Context& ctx);
void SetPaletteEntry(Context& ctx, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void SetDacColour(Context& ctx, std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue);
void SaveAndBlankPalette(Context& ctx);
void FadeOut(Context& ctx);
void FadeIn(Context& ctx);
void SetCursorVisible(Context& ctx, bool visible);

}  // namespace kestrel::panel
