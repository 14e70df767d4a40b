// The window's conversion on its own: any rectangle at any scale gives the
// snapshot's pixels, and the window's layout and scale choice.
#include "platform/host/presenter/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/presenter/window.h"

namespace kestrel::platform {
namespace {

// Gives 0xRRGGBB with a zero top byte, so Rgb8{1, 2, 3} becomes 0x010203. The lookup and the
// expected pixels both go through here, so they can be compared as plain integers.
std::uint32_t Pack(Rgb8 c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }

void Scene(Vga& vga) {
  vga.SetGraphicsMode(true);
  for (int y = 0; y < Vga::kHeight; ++y) {
    for (int x = 0; x < Vga::kWidth; ++x) vga.SetPixel(x, y, static_cast<std::uint8_t>((x / 7 + y / 5) % 16));
  }
  vga.SetDac(vga.Attribute(3), Rgb6{1, 2, 3});
}

TEST(ConvertRect, EveryRectangleAtEveryScaleGivesTheSnapshotsPixels) {
  Vga vga;
  Scene(vga);
  const PointerSpot pointer{630, 470};  // partly off the screen
  std::array<std::uint32_t, 16> lookup{};
  const auto palette = vga.ShownPalette();
  // The lookup is a copy of the palette, so it is filled only after Scene has changed a DAC
  // register; filled earlier, it would hold the old colour for index 3.
  for (std::size_t i = 0; i < 16; ++i) lookup[i] = Pack(palette[i]);
  for (const int scale : {1, 2, 3}) {
    const RgbImage snapshot = ComposeRgb(vga, pointer, scale);
    // A letterbox of 5 pixels each side that the conversion must leave alone.
    const int pitch = Vga::kWidth * scale + 10;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * (Vga::kHeight * scale + 10), 0xDEAD);
    const PixelTarget target{pixels.data(), pitch, scale, 5, 5};
    // Pieces that cut through the pointer and each other, covering the screen.
    for (const ScreenRect& r : {ScreenRect{0, 0, 639, 239}, ScreenRect{0, 240, 634, 479},
                                ScreenRect{635, 240, 639, 479}, ScreenRect{632, 472, 633, 473}}) {
      // Corners are inclusive: the first three rectangles tile the 640 x 480 screen without
      // overlap, and the fourth converts a 2 x 2 spot of the second again, which must give the
      // same pixels.
      ConvertRect(vga, pointer, lookup, r, target);
    }
    int differing = 0;
    for (int y = 0; y < snapshot.height; ++y) {
      for (int x = 0; x < snapshot.width; ++x) {
        differing += pixels[static_cast<std::size_t>(y + 5) * pitch + static_cast<std::size_t>(x + 5)] !=
                     Pack(snapshot.At(x, y));
      }
    }
    EXPECT_EQ(differing, 0) << "scale " << scale;
    EXPECT_EQ(pixels[0], 0xDEADu);
    // The pixel just left of the picture's first one, where a write one column too early would
    // show.
    EXPECT_EQ(pixels[static_cast<std::size_t>(5) * pitch + 4], 0xDEADu) << "the letterbox stays";
    EXPECT_EQ(pixels.back(), 0xDEADu);
  }
}

TEST(WindowLayout, TheLargestIntegerScaleCentredAndTheScaleThatFitsTheScreen) {
  struct Case {
    int width, height;
    WindowLayout layout;
  };
  constexpr Case kLayouts[] = {
      {640, 480, {1, 0, 0}},       {1280, 960, {2, 0, 0}},      {1920, 1080, {2, 320, 60}},
      {1279, 1000, {1, 319, 260}}, {3840, 2160, {4, 640, 120}}, {600, 400, {1, 0, 0}},
  };
  // The tighter side decides: 1920 x 1080 has room for 3 across but 2 down, so the scale is 2 and
  // the origin is (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60. Odd space rounds down, as 639
  // / 2 = 319 does. A 600 x 400 window keeps scale 1 and origin 0, not a negative one.
  for (const Case& c : kLayouts) {
    const WindowLayout got = LayoutFor(c.width, c.height);
    EXPECT_EQ(got.scale, c.layout.scale) << c.width << "x" << c.height;
    EXPECT_EQ(got.origin_x, c.layout.origin_x) << c.width << "x" << c.height;
    EXPECT_EQ(got.origin_y, c.layout.origin_y) << c.width << "x" << c.height;
  }
  struct Pick {
    int requested, usable_width, usable_height, scale;
  };
  constexpr Pick kPicks[] = {
      {0, 1280, 1024, 2}, {0, 1920, 1040, 2}, {0, 2560, 1400, 2}, {0, 2560, 1480, 3},
      {0, 3840, 2120, 4}, {0, 800, 560, 1},   {0, 640, 480, 1},   {3, 800, 600, 3},
  };
  // A request of 0 leaves the choice to the usable area: 1400 / 480 gives 2, 1480 / 480 gives 3. A
  // request of 3 is kept even on 800 x 600, where it does not fit.
  for (const Pick& p : kPicks) {
    EXPECT_EQ(PickScale(p.requested, p.usable_width, p.usable_height), p.scale)
        << p.requested << " " << p.usable_width << "x" << p.usable_height;
  }
}

}  // namespace
}  // namespace kestrel::platform
