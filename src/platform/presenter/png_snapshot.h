// PNG pictures of the screen as shown: every pixel's colour index through the
// attribute palette and the DAC, scaled up by whole pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vga/vga.h"

namespace kestrel::platform {

// The framebuffer through the shown palette, without the mouse pointer.
bool WritePng(const std::string& path, const Vga& vga, int scale = 1);

// An 8-bit RGB picture, rows top to bottom, three bytes a pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb8 At(int x, int y) const {
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

bool WritePng(const std::string& path, const RgbImage& image);
// Reads any PNG as 8-bit RGB; nullopt when the file cannot be read or is no PNG.
std::optional<RgbImage> ReadPng(const std::string& path);

// An 8-bit RGB picture with its opacity, four bytes a pixel (R, G, B, alpha).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes PNG bytes held in memory; nullopt when they are no PNG.
std::optional<RgbaImage> DecodePng(std::span<const std::uint8_t> bytes);

}  // namespace kestrel::platform
