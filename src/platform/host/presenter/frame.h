// The picture as the user sees it: the framebuffer's colour indices through the
// shown palette, with the mouse pointer laid over it. The framebuffer itself
// is never touched.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/png_snapshot.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

struct PointerSpot {
  int x = 0, y = 0;  // the hot spot, in screen pixels
  friend bool operator==(const PointerSpot&, const PointerSpot&) = default;
};

// The pointer arrow, drawn in colour indices like the driver's own: 15 inside,
// 0 for the outline, so it follows the palette (and its fades) as on the VGA.
inline constexpr int kPointerWidth = 11;
inline constexpr int kPointerHeight = 17;
// 'o' outline, '#' fill, ' ' transparent; the hot spot is the top left pixel.
extern const char* const kPointerShape[kPointerHeight];

// 640 x 480 colour indices with the pointer over them.
void ComposeIndices(const Vga& vga, std::optional<PointerSpot> pointer, std::vector<std::uint8_t>& out);

// Colour indices through a palette into ARGB8888 (0xAARRGGBB) pixels.
void IndicesToArgb(const std::vector<std::uint8_t>& indices, const std::array<Rgb8, 16>& palette,
                   std::vector<std::uint32_t>& out);

// ARGB8888 pixels for the window's texture.
void ComposeArgb(const Vga& vga, std::optional<PointerSpot> pointer, std::vector<std::uint32_t>& out);

// 8-bit RGB, each pixel repeated scale x scale times.
RgbImage ComposeRgb(const Vga& vga, std::optional<PointerSpot> pointer, int scale);

}  // namespace kestrel::platform
