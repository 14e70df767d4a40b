// The application icon: the front panel's disc logo, drawn by the panel's own
// code on an off-screen VGA and fitted into squares of the usual icon sizes.
#pragma once

#include <array>

#include "platform/presenter/png_snapshot.h"
#include "platform/vga/vga.h"

namespace kestrel::icons {

inline constexpr std::array<int, 6> kIconSizes{16, 32, 48, 64, 128, 256};

struct LogoArt {
  platform::RgbImage image;   // the logo's bounding box, in the panel's shown colours
  platform::Rgb8 background;  // the panel's background colour around it
};

// Draws the logo with the panel colours set and cuts out its bounding box.
LogoArt RenderDiscLogo();

// `art` scaled into a size x size square, centred, with a margin of about
// size / 16 (at least one pixel) on every side and the aspect ratio kept. A
// whole-number enlargement that fills the square repeats pixels; anything
// else averages the covered area, lifted so that one-pixel strokes stay
// visible in the small sizes.
platform::RgbImage FitIntoSquare(const platform::RgbImage& art, int size, platform::Rgb8 background);

}  // namespace kestrel::icons
