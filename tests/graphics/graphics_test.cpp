/*
 * Checks the drawing calls of Graphics by reading back the pixels they leave in a Vga held in
 * memory. The fixture enters graphics mode before each test, so the tests start from a fresh
 * screen, viewport and colour. Many of them paint the screen in one colour, draw in another and
 * count pixels, which catches stray drawing as well as missing drawing. Refused calls are seen
 * through GraphResult, which clears the error as it is read, so a test has to read it after the
 * call it concerns.
 */
#include "platform/graphics/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kestrel::platform {
namespace {

struct GraphicsFixture : ::testing::Test {
  GraphicsFixture() {
    int driver = kVgaDriver, mode = kVgaHi;
    gfx.InitGraph(driver, mode, "");
  }

  // Fills the whole screen with one colour so untouched pixels are recognisable.
  void Paint(std::uint8_t colour) {
    auto& screen = vga.WritableFramebuffer();
    std::fill(screen.begin(), screen.end(), colour);
  }

  int CountScreen(std::uint8_t colour) const {
    return static_cast<int>(std::count(vga.framebuffer().begin(), vga.framebuffer().end(), colour));
  }

  // The screen must be declared before the Graphics built on it, since members are constructed in
  // order of declaration.
  Vga vga;
  Graphics gfx{vga};
};

TEST_F(GraphicsFixture, InitGraphEntersGraphicsAndCloseGraphLeaves) {
  EXPECT_TRUE(vga.graphics_mode());
  EXPECT_EQ(gfx.GraphResult(), 0);
  gfx.CloseGraph();
  EXPECT_FALSE(vga.graphics_mode());

  int driver = kDetect, mode = 0;
  gfx.DetectGraph(driver, mode);
  EXPECT_EQ(driver, kVgaDriver);
  EXPECT_EQ(mode, kVgaHi);

  int bad_mode = 1;
  // Driver and mode are passed as variables because InitGraph writes to them: a refused mode turns
  // driver negative.
  gfx.InitGraph(driver, bad_mode, "");
  EXPECT_LT(gfx.GraphResult(), 0);
  EXPECT_LT(driver, 0);
  EXPECT_FALSE(vga.graphics_mode());
  EXPECT_EQ(gfx.GraphResult(), 0);  // reading the result clears it
}

TEST_F(GraphicsFixture, InitGraphReloadsThePalette) {
  // Both changes must be undone by the second InitGraph: attribute 0 goes back to 0 and DAC entry
  // 7 to its grey.
  vga.SetBkColor(11);
  vga.SetDac(7, Rgb6{1, 1, 1});
  int driver = kVgaDriver, mode = kVgaHi;
  gfx.InitGraph(driver, mode, "");
  EXPECT_EQ(vga.Attribute(0), 0);
  EXPECT_EQ(vga.Dac(7), (Rgb6{42, 42, 42}));
}

TEST_F(GraphicsFixture, RegistrationSucceedsUnlessForcedToFail) {
  EXPECT_GE(gfx.RegisterBGIdriver(), 0);
  EXPECT_GE(gfx.RegisterBGIfont(), 0);
  // The first flag fails the driver, the second the font. Each call replaces both flags, so the
  // driver fails and the font recovers after the second one.
  gfx.ForceRegistrationFailure(false, true);
  EXPECT_GE(gfx.RegisterBGIdriver(), 0);
  EXPECT_LT(gfx.RegisterBGIfont(), 0);
  gfx.ForceRegistrationFailure(true, false);
  EXPECT_LT(gfx.RegisterBGIdriver(), 0);
  EXPECT_GE(gfx.RegisterBGIfont(), 0);
}

TEST_F(GraphicsFixture, ColourIsZeroUntilSet) {
  EXPECT_EQ(gfx.GetColor(), 0);
  gfx.SetColor(12);
  EXPECT_EQ(gfx.GetColor(), 12);
}

TEST_F(GraphicsFixture, LinesDrawBothEndPointsInEveryDirection) {
  struct Case {
    int x1, y1, x2, y2;
  };
  // Flat, upright, shallow, steep and diagonal lines, some drawn backwards, and a single point.
  // From 20,20 to 40,27 the longer axis has 20 steps, so 21 pixels; the single point gives 1.
  constexpr Case kCases[] = {{10, 10, 30, 10}, {30, 12, 10, 12}, {10, 20, 10, 40}, {12, 40, 12, 20}, {20, 20, 40, 27},
                             {40, 30, 20, 45}, {50, 10, 53, 40}, {60, 40, 57, 5},  {70, 70, 70, 70}, {80, 10, 100, 30}};
  for (const auto& c : kCases) {
    Paint(0);
    gfx.SetColor(5);
    gfx.Line(c.x1, c.y1, c.x2, c.y2);
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    EXPECT_EQ(vga.Pixel(c.x1, c.y1), 5);
    EXPECT_EQ(vga.Pixel(c.x2, c.y2), 5);
    // One pixel per step along the longer axis: no gaps, no doubled pixels.
    EXPECT_EQ(CountScreen(5), std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1);
  }
}

TEST_F(GraphicsFixture, LineToAndLineRelMoveTheCurrentPointLineDoesNot) {
  gfx.SetColor(3);
  gfx.MoveTo(5, 5);
  // Line must leave the current point at 5,5, because LineTo then draws from there and LineRel
  // carries on from 15,5 down to 15,15.
  gfx.Line(0, 0, 20, 0);
  EXPECT_EQ(gfx.GetX(), 5);
  EXPECT_EQ(gfx.GetY(), 5);
  gfx.LineTo(15, 5);
  EXPECT_EQ(gfx.GetX(), 15);
  gfx.LineRel(0, 10);
  EXPECT_EQ(gfx.GetX(), 15);
  EXPECT_EQ(gfx.GetY(), 15);
  EXPECT_EQ(vga.Pixel(5, 5), 3);
  EXPECT_EQ(vga.Pixel(15, 15), 3);
  gfx.MoveRel(-15, -15);
  EXPECT_EQ(gfx.GetX(), 0);
  EXPECT_EQ(gfx.GetY(), 0);
}

TEST_F(GraphicsFixture, CoordinatesAreRelativeToTheViewport) {
  gfx.SetViewPort(0, 144, 639, 288, true);
  gfx.PutPixel(3, 4, 10);
  EXPECT_EQ(vga.Pixel(3, 148), 10);
  EXPECT_EQ(gfx.GetPixel(3, 4), 10);
  gfx.SetColor(7);
  gfx.OutTextXY(0, 0, "I");
  EXPECT_EQ(vga.Pixel(0, 144 + 2), 7);  // the capitals' top, below the text's
}

TEST_F(GraphicsFixture, ClippingKeepsEveryViewportEdge) {
  Paint(9);
  gfx.SetViewPort(100, 100, 200, 150, true);
  gfx.SetColor(2);
  gfx.Line(-20, 10, 130, 10);  // through left and right edges
  gfx.Line(50, -20, 50, 80);   // through top and bottom edges
  // Viewport corners are inclusive, so relative 100,50 is the last pixel inside; these two points
  // lie just outside opposite corners.
  gfx.PutPixel(-1, 0, 2);
  gfx.PutPixel(101, 51, 2);
  EXPECT_EQ(vga.Pixel(100, 110), 2);
  EXPECT_EQ(vga.Pixel(200, 110), 2);
  EXPECT_EQ(vga.Pixel(150, 100), 2);
  EXPECT_EQ(vga.Pixel(150, 150), 2);
  EXPECT_EQ(vga.Pixel(99, 110), 9);
  EXPECT_EQ(vga.Pixel(201, 110), 9);
  EXPECT_EQ(vga.Pixel(150, 99), 9);
  EXPECT_EQ(vga.Pixel(150, 151), 9);
  // The clipped lines cover 101 columns and 51 rows and cross at 150,110, which is counted once:
  // 151 pixels.
  EXPECT_EQ(CountScreen(2), 101 + 51 - 1);  // nothing else was touched

  gfx.SetFillStyle(kSolidFill, 4);
  gfx.Bar(-1000, -1000, 1000, 1000);
  EXPECT_EQ(CountScreen(4), 101 * 51);
  EXPECT_EQ(vga.Pixel(99, 99), 9);
  EXPECT_EQ(vga.Pixel(201, 151), 9);

  gfx.SetColor(6);
  gfx.OutTextXY(95, 45, "XXXXXXXX");  // crosses the right and bottom edges
  int text_pixels = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 100 && x <= 200 && y >= 100 && y <= 150;
      if (vga.Pixel(x, y) == 6) {
        ++text_pixels;
        EXPECT_TRUE(inside) << x << "," << y;
      }
    }
  EXPECT_GT(text_pixels, 0);
}

TEST_F(GraphicsFixture, WithoutClippingDrawingReachesPastTheViewport) {
  gfx.SetViewPort(100, 100, 200, 150, false);
  gfx.SetColor(2);
  gfx.Line(-20, 0, 130, 0);
  EXPECT_EQ(vga.Pixel(80, 100), 2);
  EXPECT_EQ(vga.Pixel(230, 100), 2);
  // Relative y 300 is screen row 400, and x runs from -100 to 1100, so only columns 0 to 639 can
  // show.
  gfx.Line(-200, 300, 1000, 300);  // off the screen: dropped, not wrapped
  EXPECT_EQ(vga.Pixel(639, 400), 2);
}

TEST_F(GraphicsFixture, BadViewportIsRefused) {
  gfx.SetViewPort(10, 10, 5, 20, true);
  EXPECT_LT(gfx.GraphResult(), 0);
  // 639 is the last column, so 640 is one too far. Reading the result above cleared the first
  // error, so this failure is the second call's own, and the earlier viewport stays in force.
  gfx.SetViewPort(0, 0, 640, 479, true);
  EXPECT_LT(gfx.GraphResult(), 0);
  EXPECT_EQ(gfx.GetViewSettings().x2, 639);
}

TEST_F(GraphicsFixture, BarFillsBothCornersWithTheFillColourAndNoOutline) {
  gfx.SetColor(6);
  gfx.SetFillStyle(kSolidFill, 7);
  gfx.Bar(20, 15, 10, 10);  // corners in either order
  EXPECT_EQ(vga.Pixel(10, 10), 7);
  EXPECT_EQ(vga.Pixel(20, 15), 7);
  EXPECT_EQ(vga.Pixel(20, 10), 7);
  EXPECT_EQ(vga.Pixel(21, 15), 0);
  EXPECT_EQ(vga.Pixel(10, 16), 0);
  // Both corners count, so 10 to 20 by 10 to 15 is 11 by 6 pixels. No pixel in the drawing colour
  // means no outline.
  EXPECT_EQ(CountScreen(7), 11 * 6);
  EXPECT_EQ(CountScreen(6), 0);
}

TEST_F(GraphicsFixture, ClearViewPortClearsOnlyTheViewport) {
  Paint(9);
  gfx.SetViewPort(10, 20, 29, 39, true);
  // Moves the current point off the origin, so that the later check shows ClearViewPort bringing
  // it back.
  gfx.MoveTo(5, 5);
  gfx.ClearViewPort();
  EXPECT_EQ(CountScreen(0), 20 * 20);
  EXPECT_EQ(vga.Pixel(10, 20), 0);
  EXPECT_EQ(vga.Pixel(29, 39), 0);
  EXPECT_EQ(gfx.GetX(), 0);
  // Unlike ClearViewPort, this clears the whole screen even though the small viewport is still
  // set.
  gfx.ClearDevice();
  EXPECT_EQ(CountScreen(0), 640 * 480);
}

TEST_F(GraphicsFixture, ImageComesBackExactlyBiosTextIncluded) {
  // Neighbouring pixels differ both across and down, so an image put back one pixel off would not
  // match.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) vga.SetPixel(x, y, static_cast<std::uint8_t>((x * 7 + y * 3) % 16));
  vga.WriteCell(3, 2, 'K', 15);  // pixels 16..23, 16..31
  gfx.SetViewPort(10, 5, 639, 479, true);

  // The buffer must hold ImageSize bytes for the same corners. With this viewport the image covers
  // screen columns 10 to 40 and rows 5 to 45, which takes in the whole letter K.
  const std::uint32_t size = gfx.ImageSize(0, 0, 30, 40);
  std::vector<std::uint8_t> saved(size);
  gfx.GetImage(0, 0, 30, 40, saved);
  std::vector<std::uint8_t> before = vga.framebuffer();

  gfx.SetFillStyle(kSolidFill, 1);
  // Paints over the saved area and beyond it, so matching pixels afterwards can only come from the
  // buffer, and colour 1 just outside shows where the image ends.
  gfx.Bar(-10, -5, 100, 100);
  gfx.PutImage(0, 0, saved, kCopyPut);
  for (int y = 5; y <= 45; ++y)
    for (int x = 10; x <= 40; ++x) ASSERT_EQ(vga.Pixel(x, y), before[y * 640 + x]) << x << "," << y;
  EXPECT_EQ(vga.Pixel(41, 5), 1);
  EXPECT_EQ(vga.Pixel(10, 46), 1);

  // Put elsewhere, partly outside the viewport: clipped, not wrapped.
  gfx.SetViewPort(100, 100, 120, 120, true);
  gfx.PutImage(10, 10, saved, kCopyPut);
  // The image's first pixel was saved from screen 10,5, hence the index. Only columns 110 to 120
  // fit in the viewport, so 121 keeps its 0.
  EXPECT_EQ(vga.Pixel(110, 110), before[5 * 640 + 10]);
  EXPECT_EQ(vga.Pixel(121, 110), 0);
}

TEST_F(GraphicsFixture, TruncatedImageBufferIsRefused) {
  // One byte too short. The 0xEE filling shows that a refused GetImage writes nothing, not even
  // part of the image.
  std::vector<std::uint8_t> saved(gfx.ImageSize(0, 0, 9, 9) - 1, 0xEE);
  gfx.GetImage(0, 0, 9, 9, saved);
  EXPECT_LT(gfx.GraphResult(), 0);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), 0xEE), static_cast<long>(saved.size()));

  saved.resize(saved.size() + 1);
  gfx.GetImage(0, 0, 9, 9, saved);
  EXPECT_EQ(gfx.GraphResult(), 0);
  // Shrinking keeps the earlier bytes, so this is a real image lacking only its last byte.
  // PutImage must refuse it before drawing a single pixel.
  saved.resize(saved.size() - 1);
  Paint(3);
  gfx.PutImage(0, 0, saved, kCopyPut);
  EXPECT_LT(gfx.GraphResult(), 0);
  EXPECT_EQ(CountScreen(3), 640 * 480);
}

}  // namespace
}  // namespace kestrel::platform
