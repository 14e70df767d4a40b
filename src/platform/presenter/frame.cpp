/*
 * Turns the VGA's colour indices into pixels in two steps: the pointer is laid over a copy of the
 * indices, then the result goes through a palette. ConvertRect does this row by row for one
 * rectangle, straight into a window surface, while ComposeRgb builds the full picture by way of
 * ComposeIndices. Both rely on OverlayPointerRow to clip the pointer, so it may hang over an edge.
 */
#include "platform/presenter/frame.h"

#include <algorithm>

namespace kestrel::platform {

const char* const kPointerShape[kPointerHeight] = {
    "o          ",  //
    "oo         ",  //
    "o#o        ",  //
    "o##o       ",  //
    "o###o      ",  //
    "o####o     ",  //
    "o#####o    ",  //
    "o######o   ",  //
    "o#######o  ",  //
    "o########o ",  //
    "o#####ooooo",  //
    "o##o##o    ",  //
    "o#o o##o   ",  //
    "oo  o##o   ",  //
    "o    o##o  ",  //
    "     o##o  ",  //
    "      oo   ",  //
};

void OverlayPointerRow(PointerSpot pointer, int y, int x0, std::span<std::uint8_t> row) {
  const int shape_row = y - pointer.y;
  if (shape_row < 0 || shape_row >= kPointerHeight) return;
  for (int col = 0; col < kPointerWidth; ++col) {
    // Position within the span, which may start mid-screen: with pointer.x 100 and x0 105, shape
    // columns 0 to 4 fall below 0 and are skipped, and column 5 lands on row[0].
    const int i = pointer.x + col - x0;
    const char c = kPointerShape[shape_row][col];
    if (i < 0 || i >= static_cast<int>(row.size()) || c == ' ') continue;
    row[static_cast<std::size_t>(i)] = c == '#' ? 15 : 0;
  }
}

ScreenRect PointerRect(PointerSpot pointer) {
  // Both corners are inclusive, hence the -1: a pointer at (10, 20) covers x 10 to 20 and y 20 to
  // 36.
  return {pointer.x, pointer.y, pointer.x + kPointerWidth - 1, pointer.y + kPointerHeight - 1};
}

void ComposeIndices(const Vga& vga, std::optional<PointerSpot> pointer, std::vector<std::uint8_t>& out) {
  out = vga.framebuffer();
  out.resize(static_cast<std::size_t>(Vga::kWidth) * Vga::kHeight, 0);
  if (!pointer) return;
  // Keeps the subspan below inside the screen: a pointer at y -5 draws rows 0 to 11, one at y 470
  // rows 470 to 479.
  for (int y = std::max(pointer->y, 0); y < std::min(pointer->y + kPointerHeight, Vga::kHeight); ++y) {
    OverlayPointerRow(*pointer, y, 0,
                      std::span<std::uint8_t>(out).subspan(static_cast<std::size_t>(y) * Vga::kWidth, Vga::kWidth));
  }
}

void ConvertRect(const Vga& vga, std::optional<PointerSpot> pointer, const std::array<std::uint32_t, 16>& lookup,
                 const ScreenRect& rect, const PixelTarget& target) {
  if (rect.empty()) return;
  const std::uint8_t* screen = vga.framebuffer().data();
  const int s = std::max(target.scale, 1);
  const auto width = static_cast<std::size_t>(rect.width());
  const auto pitch = static_cast<std::ptrdiff_t>(target.pitch);
  // Holds at most one screen row, and nothing here clips the rectangle, so the caller must pass
  // one that lies within the screen.
  std::array<std::uint8_t, Vga::kWidth> row{};
  const std::span<std::uint8_t> indices(row.data(), width);
  for (int y = rect.y1; y <= rect.y2; ++y) {
    std::copy_n(screen + static_cast<std::ptrdiff_t>(y) * Vga::kWidth + rect.x1, width, row.begin());
    if (pointer) OverlayPointerRow(*pointer, y, rect.x1, indices);
    // At scale 2 with both origins 0, screen pixel (10, 3) starts at column 20 of surface row 6.
    std::uint32_t* out = target.pixels + (target.origin_y + static_cast<std::ptrdiff_t>(y) * s) * pitch +
                         target.origin_x + static_cast<std::ptrdiff_t>(rect.x1) * s;
    std::uint32_t* p = out;
    if (s == 1) {
      for (const std::uint8_t i : indices) *p++ = lookup[i & 15];
    } else {
      // fill_n returns the position after the last pixel written, where the next one starts.
      for (const std::uint8_t i : indices) p = std::fill_n(p, s, lookup[i & 15]);
    }
    // The other rows of a scaled pixel row are copies of the first.
    for (int k = 1; k < s; ++k) std::copy_n(out, width * static_cast<std::size_t>(s), out + k * pitch);
  }
}

RgbImage ComposeRgb(const Vga& vga, std::optional<PointerSpot> pointer, int scale) {
  scale = std::max(scale, 1);
  std::vector<std::uint8_t> indices;
  ComposeIndices(vga, pointer, indices);
  const auto palette = vga.ShownPalette();
  RgbImage image;
  image.width = Vga::kWidth * scale;
  image.height = Vga::kHeight * scale;
  image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
  auto* p = image.rgb.data();
  for (int y = 0; y < image.height; ++y) {
    // Integer division repeats the source: at scale 3, output rows 0 to 2 all read screen row 0,
    // and columns work likewise.
    const std::size_t row = static_cast<std::size_t>(y / scale) * Vga::kWidth;
    for (int x = 0; x < image.width; ++x) {
      // The mask keeps any index value within the 16 colours.
      const Rgb8 c = palette[indices[row + static_cast<std::size_t>(x / scale)] & 15];
      *p++ = c.r;
      *p++ = c.g;
      *p++ = c.b;
    }
  }
  return image;
}

}  // namespace kestrel::platform
