// The picture as the user sees it: the framebuffer's colour indices through the
// shown palette, with the mouse pointer laid over it. The framebuffer itself
// is never touched.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/presenter/png_snapshot.h"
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

// Lays the pointer's pixels on one row of colour indices: `row` holds screen
// row `y` from column `x0` on.
void OverlayPointerRow(PointerSpot pointer, int y, int x0, std::span<std::uint8_t> row);

// 640 x 480 colour indices with the pointer over them.
void ComposeIndices(const Vga& vga, std::optional<PointerSpot> pointer, std::vector<std::uint8_t>& out);

// 32-bit pixels of a window surface: screen pixel (x, y) covers
// scale x scale pixels from (origin_x + x * scale, origin_y + y * scale).
struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  int pitch = 0;  // in pixels
  int scale = 1;
  int origin_x = 0, origin_y = 0;
};

// Converts one rectangle of the screen (with the pointer over it) into
// `target` through `lookup` (colour index -> pixel value), the scale applied
// in the same pass.
void ConvertRect(const Vga& vga, std::optional<PointerSpot> pointer, const std::array<std::uint32_t, 16>& lookup,
                 const ScreenRect& rect, const PixelTarget& target);

// The screen rectangle the pointer covers at `pointer`.
ScreenRect PointerRect(PointerSpot pointer);

// 8-bit RGB, each pixel repeated scale x scale times.
RgbImage ComposeRgb(const Vga& vga, std::optional<PointerSpot> pointer, int scale);

}  // namespace kestrel::platform
