#include "icon_art.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "panel/disc_logo.h"
#include "panel/palette.h"
#include "platform/graphics/graphics.h"
#include "platform/keyboard/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/os/clock.h"
#include "platform/runtime/runtime.h"
#include "records/context.h"

namespace kestrel::icons {
namespace {

// A reduction spreads a one-pixel stroke over a fraction of a pixel. Taking
// the square root of each level, relative to the art's brightest level, keeps
// thin strokes visible on the dark background and the brightest colour as it is.
platform::Rgb8 Lift(const double (&sum)[3], double area, double peak) {
  auto channel = [&](double s) {
    const double level = std::clamp(s / area / peak, 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(peak * std::sqrt(level)));
  };
  return {channel(sum[0]), channel(sum[1]), channel(sum[2])};
}

void Put(platform::RgbImage& image, int x, int y, platform::Rgb8 c) {
  const auto i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 3;
  image.rgb[i] = c.r;
  image.rgb[i + 1] = c.g;
  image.rgb[i + 2] = c.b;
}

platform::RgbImage Blank(int width, int height, platform::Rgb8 fill) {
  platform::RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) Put(image, x, y, fill);
  return image;
}

}  // namespace

LogoArt RenderDiscLogo() {
  platform::Machine machine;
  platform::Vga vga;
  platform::VirtualClock clock;
  platform::Keyboard keyboard;
  platform::Runtime::Options options;
  options.args = {"make_icons.exe"};
  options.output = nullptr;
  platform::Runtime runtime(options, clock, keyboard, vga, nullptr);
  platform::Graphics gfx(vga);
  Context ctx(machine, runtime, gfx);
  vga.Install(machine);
  int driver = platform::kVgaDriver;
  int mode = platform::kVgaHi;
  gfx.InitGraph(driver, mode, "");
  // As the graphics phase does: the panel colours go into the palette shadow
  // and reach the DAC with the fade-in.
  panel::SaveAndBlankPalette(ctx);
  panel::SetPanelColours(ctx);
  panel::FadeIn(ctx);

  constexpr int kOrigin = 16;
  panel::DrawDiscLogo(ctx, kOrigin, kOrigin);

  int left = platform::Vga::kWidth, top = platform::Vga::kHeight, right = -1, bottom = -1;
  for (int y = 0; y < platform::Vga::kHeight; ++y)
    for (int x = 0; x < platform::Vga::kWidth; ++x)
      if (vga.Pixel(x, y) != panel::colour::kBackground) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) throw std::runtime_error("the disc logo drew nothing");

  const auto palette = vga.ShownPalette();
  LogoArt art{Blank(right - left + 1, bottom - top + 1, {}), palette[panel::colour::kBackground]};
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) Put(art.image, x - left, y - top, palette[vga.Pixel(x, y)]);
  return art;
}

platform::RgbImage FitIntoSquare(const platform::RgbImage& art, int size, platform::Rgb8 background) {
  if (art.width <= 0 || art.height <= 0) throw std::invalid_argument("no art to scale");
  const int margin = std::max(1, size / 16);
  const int room = size - 2 * margin;
  if (room < 1) throw std::invalid_argument("icon size too small for its margin");
  const int longer = std::max(art.width, art.height);

  platform::RgbImage out = Blank(size, size, background);
  // A whole-number enlargement that fills the room (its margin may shrink to
  // one pixel) keeps every stroke the same width.
  const int whole = std::min((size - 2) / art.width, (size - 2) / art.height);
  if (whole >= 1 && whole * longer >= room) {
    const int ox = (size - whole * art.width) / 2;
    const int oy = (size - whole * art.height) / 2;
    for (int y = 0; y < whole * art.height; ++y)
      for (int x = 0; x < whole * art.width; ++x) Put(out, ox + x, oy + y, art.At(x / whole, y / whole));
    return out;
  }

  // Otherwise the longer side fills the room, the other follows rounded, and
  // each target pixel averages the source area it covers.
  int width = room, height = room;
  if (art.width >= art.height) {
    height = std::max(1, (art.height * room + art.width / 2) / art.width);
  } else {
    width = std::max(1, (art.width * room + art.height / 2) / art.height);
  }
  const int ox = (size - width) / 2;
  const int oy = (size - height) / 2;
  double peak = 1;
  for (const std::uint8_t level : art.rgb) peak = std::max<double>(peak, level);
  const double sx = static_cast<double>(art.width) / width;
  const double sy = static_cast<double>(art.height) / height;
  for (int ty = 0; ty < height; ++ty) {
    for (int tx = 0; tx < width; ++tx) {
      const double x0 = tx * sx, x1 = (tx + 1) * sx, y0 = ty * sy, y1 = (ty + 1) * sy;
      double sum[3] = {0, 0, 0};
      for (int y = static_cast<int>(y0); y < art.height && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < art.width && x < x1; ++x) {
          const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
          const platform::Rgb8 c = art.At(x, y);
          sum[0] += w * c.r;
          sum[1] += w * c.g;
          sum[2] += w * c.b;
        }
      }
      Put(out, ox + tx, oy + ty, Lift(sum, sx * sy, peak));
    }
  }
  return out;
}

}  // namespace kestrel::icons
