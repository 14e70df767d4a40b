/*
 * Compiles a PNG's bytes into the program and decodes them in a function-local static, so
 * concurrent first callers share one decode.
 */
#include "platform/system/window_icon.h"

#include <cstdint>

namespace kestrel::platform {
namespace {

constexpr std::uint8_t kWindowIconPng[] = {
#include "window_icon_png.inc"
};

}  // namespace

const RgbaImage& WindowIcon() {
  static const RgbaImage icon = DecodePng(kWindowIconPng).value_or(RgbaImage{});
  return icon;
}

}  // namespace kestrel::platform
