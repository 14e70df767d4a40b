// The window's conversion on its own: any rectangle at any scale gives the
// snapshot's pixels; the window's layout and scale choice, and the rows it frames.
#include "platform/presenter/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/presenter/framing.h"
#include "platform/presenter/window.h"

namespace kestrel::platform {
namespace {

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
  for (const Pick& p : kPicks) {
    EXPECT_EQ(PickScale(p.requested, p.usable_width, p.usable_height), p.scale)
        << p.requested << " " << p.usable_width << "x" << p.usable_height;
  }
}

TEST(WindowLayout, FramedRowsSitAtTheTopOfTheWindowAndSetTheScale) {
  constexpr ViewRows kFrame{140, 292};  // 153 rows
  struct Case {
    int width, height;
    ViewRows view;
    WindowLayout layout;  // origin_y: the window row of screen row 0
  };
  const Case kLayouts[] = {
      {1920, 459, kFrame, {3, 0, -420, kFrame}},
      {640, 153, kFrame, {1, 0, -140, kFrame}},
      {1300, 400, kFrame, {2, 10, 47 - 280, kFrame}},  // a resized window letterboxes the frame
      // Full screen shows the frame at the largest scale the screen holds
      // (1280 x 720: 2x, where the whole screen fits only once) ...
      {1280, 720, ShownRows(kFrame, kFrame, true), {2, 0, 207 - 280, kFrame}},
      {1920, 1080, ShownRows(kFrame, kFrame, true), {3, 0, 310 - 420, kFrame}},
      // ... or the whole screen, when the framing says so.
      {1920, 1080, ShownRows(kFrame, kWholeScreen, true), {2, 320, 60, kWholeScreen}},
      {1280, 720, ShownRows(kFrame, kWholeScreen, true), {1, 320, 120, kWholeScreen}},
      {1920, 1080, ShownRows(kFrame, kWholeScreen, false), {3, 0, 310 - 420, kFrame}},
  };
  for (const Case& c : kLayouts) {
    const WindowLayout got = LayoutFor(c.width, c.height, c.view);
    EXPECT_EQ(std::tuple(got.scale, got.origin_x, got.origin_y, got.view.top, got.view.bottom),
              std::tuple(c.layout.scale, c.layout.origin_x, c.layout.origin_y, c.layout.view.top, c.layout.view.bottom))
        << c.width << "x" << c.height;
  }
  struct Pick {
    int requested, usable_width, usable_height, rows, scale;
  };
  constexpr Pick kPicks[] = {
      {0, 1920, 1040, 153, 3},  // 1920 x 1080 less a panel bar: the panel at 3x
      {0, 1920, 1040, 480, 2}, {0, 1280, 1024, 153, 2}, {0, 2560, 1400, 153, 4},
      {0, 3840, 2120, 153, 6}, {0, 800, 560, 153, 1},   {2, 1920, 1040, 153, 2},  // KESTREL_SCALE wins
  };
  for (const Pick& p : kPicks) {
    EXPECT_EQ(PickScale(p.requested, p.usable_width, p.usable_height, p.rows), p.scale)
        << p.requested << " " << p.usable_width << "x" << p.usable_height << " " << p.rows;
  }
}

// The screen as the player leaves it: its background colour 4 around the
// panel's rows, the panel in colour 7.
void PanelScreen(Vga& vga) {
  vga.SetGraphicsMode(true);
  for (int y = 0; y < Vga::kHeight; ++y) {
    for (int x = 0; x < Vga::kWidth; ++x) vga.SetPixel(x, y, y >= 144 && y <= 288 ? 7 : 4);
  }
  vga.dirty().Take();
}

TEST(Framing, FramesThePanelAndTheMouseRangeAndWidensForWhatIsDrawnOutside) {
  Vga vga;
  PanelScreen(vga);
  const ViewRows kPanelFrame{144 - kFrameMargin, 288 + kFrameMargin};
  EXPECT_EQ(Framing(true).rows(), kWholeScreen) << "KESTREL_FRAME=screen";
  EXPECT_EQ(Framing(true).full_screen_rows(), kWholeScreen);

  Framing framing(false);
  EXPECT_EQ(framing.rows(), kPanelFrame) << "before the program sets a range";
  // Until then the screen is being painted: nothing outside counts.
  vga.SetPixel(10, 20, 0);
  const ScreenRect dot{10, 20, 10, 20};
  framing.Update(vga, std::nullopt, std::span(&dot, 1));
  EXPECT_EQ(framing.rows(), kPanelFrame);
  vga.SetPixel(10, 20, 4);

  framing.Update(vga, MouseRows{144, 286}, {});
  EXPECT_EQ(framing.rows(), kPanelFrame) << "the player's range lies within the panel's rows";
  EXPECT_EQ(framing.full_screen_rows(), kPanelFrame) << "full screen shows the panel as large as it goes";

  // The background drawn again outside changes nothing; anything else widens the frame for good.
  for (int x = 0; x < Vga::kWidth; ++x) vga.SetPixel(x, 100, 4);
  const ScreenRect line{0, 100, 639, 100};
  framing.Update(vga, MouseRows{144, 286}, std::span(&line, 1));
  EXPECT_EQ(framing.rows(), kPanelFrame);
  vga.SetPixel(639, 100, 12);
  framing.Update(vga, MouseRows{144, 286}, std::span(&line, 1));
  EXPECT_EQ(framing.rows(), (ViewRows{100 - kFrameMargin, kPanelFrame.bottom}));
  EXPECT_EQ(framing.full_screen_rows(), kWholeScreen) << "drawn outside the panel: the whole screen";
  vga.SetPixel(639, 100, 4);
  const ScreenRect low{300, 470, 320, 479};
  vga.SetPixel(320, 479, 0);
  framing.Update(vga, MouseRows{144, 286}, std::span(&low, 1));
  EXPECT_EQ(framing.rows(), (ViewRows{100 - kFrameMargin, 479})) << "kept after the drawing is gone; cut at the screen";

  // A reset of the mouse driver keeps the frame.
  framing.Update(vga, std::nullopt, {});
  EXPECT_EQ(framing.rows(), (ViewRows{100 - kFrameMargin, 479}));
}

TEST(Framing, AWiderRangeWidensTheFrameAndWhatWasDrawnBeforeItCountsAtOnce) {
  Vga vga;
  PanelScreen(vga);
  vga.SetPixel(5, 400, 15);  // drawn before the range, outside the frame
  Framing framing(false);
  framing.Update(vga, MouseRows{120, 300}, {});
  EXPECT_EQ(framing.rows(), (ViewRows{120 - kFrameMargin, 400 + kFrameMargin}));
  EXPECT_EQ(BackgroundOutside(vga, framing.rows()), 4);
}

}  // namespace
}  // namespace kestrel::platform
