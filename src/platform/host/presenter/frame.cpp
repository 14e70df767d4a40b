/*
 * Builds the visible picture in two stages: colour indices with the pointer laid on top, then
 * palette lookup into ARGB or RGB pixels. Both outputs start from ComposeIndices, so the window
 * and the snapshots show the same pointer. The work is done on copies in the caller's or local
 * buffers.
 */
#include "platform/host/presenter/frame.h"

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

void ComposeIndices(const Vga& vga, std::optional<PointerSpot> pointer, std::vector<std::uint8_t>& out) {
  out = vga.framebuffer();
  // Guarantees a full screen of indices, padded with 0, so the pointer's writes below stay inside
  // the buffer.
  out.resize(static_cast<std::size_t>(Vga::kWidth) * Vga::kHeight, 0);
  if (!pointer) return;
  for (int row = 0; row < kPointerHeight; ++row) {
    const int y = pointer->y + row;
    if (y < 0 || y >= Vga::kHeight) continue;
    for (int col = 0; col < kPointerWidth; ++col) {
      const int x = pointer->x + col;
      const char c = kPointerShape[row][col];
      // Clipped pixel by pixel, so a pointer partly off the screen still shows its visible part.
      if (x < 0 || x >= Vga::kWidth || c == ' ') continue;
      out[static_cast<std::size_t>(y) * Vga::kWidth + static_cast<std::size_t>(x)] = c == '#' ? 15 : 0;
    }
  }
}

void IndicesToArgb(const std::vector<std::uint8_t>& indices, const std::array<Rgb8, 16>& palette,
                   std::vector<std::uint32_t>& out) {
  std::array<std::uint32_t, 16> lookup{};
  for (std::size_t i = 0; i < lookup.size(); ++i) {
    const Rgb8 c = palette[i];
    // Opaque alpha on top, then red, green, blue: 12, 34, 56 in hex give 0xFF123456.
    lookup[i] = 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
  }
  out.resize(indices.size());
  // The mask keeps any index byte inside the 16-entry table.
  std::transform(indices.begin(), indices.end(), out.begin(), [&](std::uint8_t i) { return lookup[i & 15]; });
}

void ComposeArgb(const Vga& vga, std::optional<PointerSpot> pointer, std::vector<std::uint32_t>& out) {
  std::vector<std::uint8_t> indices;
  ComposeIndices(vga, pointer, indices);
  IndicesToArgb(indices, vga.ShownPalette(), out);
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
    // Integer division repeats source rows: at scale 2, output rows 0 and 1 both read row 0.
    // Columns work the same way.
    const std::size_t row = static_cast<std::size_t>(y / scale) * Vga::kWidth;
    for (int x = 0; x < image.width; ++x) {
      const Rgb8 c = palette[indices[row + static_cast<std::size_t>(x / scale)] & 15];
      *p++ = c.r;
      *p++ = c.g;
      *p++ = c.b;
    }
  }
  return image;
}

}  // namespace kestrel::platform
