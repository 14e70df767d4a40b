/*
 * Draws BGI-style graphics into the VGA's framebuffer. Points, lines, bars, glyphs and restored
 * images all end in Plot, which adds the viewport's origin and applies its clipping; clearing
 * writes to the screen directly. Calls share the viewport, current point, colours and text size,
 * which InitGraph resets once its checks pass. Failures are kept in one result code that
 * GraphResult hands out and clears.
 */
#include "platform/graphics/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/graphics/stroke_font.h"

namespace kestrel::platform {
namespace {

constexpr int kMaxX = Vga::kWidth - 1;
constexpr int kMaxY = Vga::kHeight - 1;

// Result codes, as the BGI family numbers them.
constexpr int kGrOk = 0;
constexpr int kGrNotDetected = -2;
constexpr int kGrInvalidDriver = -4;
constexpr int kGrInvalidMode = -10;
constexpr int kGrError = -11;
constexpr int kGrInvalidFont = -13;

// Image buffers start with the width and height as 16-bit little-endian words.
constexpr std::uint32_t kImageHeader = 4;

constexpr int kFontDesignSize = 4;
constexpr int kLargestTextSize = 10;

// Expects '0' to '9'; nothing here checks the glyph strings.
int Digit(char c) { return c - '0'; }

}  // namespace

Graphics::Graphics(Vga& vga) : vga_(vga) {}

// The code is both returned and stored, so a later GraphResult reports it too.
int Graphics::RegisterBGIdriver() { return result_ = fail_driver_ ? kGrInvalidDriver : kGrOk; }

int Graphics::RegisterBGIfont() { return result_ = fail_font_ ? kGrInvalidFont : kGrOk; }

// The driver flag also makes InitGraph fail, not only the registration call.
void Graphics::ForceRegistrationFailure(bool driver, bool font) {
  fail_driver_ = driver;
  fail_font_ = font;
}

void Graphics::DetectGraph(int& driver, int& mode) {
  driver = kVgaDriver;
  mode = kVgaHi;
}

void Graphics::InitGraph(int& driver, int& mode, std::string_view /*path: the driver is built in*/) {
  if (driver == kDetect) DetectGraph(driver, mode);
  if (driver != kVgaDriver || fail_driver_) {
    // An unknown driver gives -2, a forced failure of the right one -4. The code also replaces the
    // caller's `driver`, so driver 5 comes back as -2.
    result_ = driver == kVgaDriver ? kGrInvalidDriver : kGrNotDetected;
    driver = result_;
    return;
  }
  if (mode != kVgaHi) {
    result_ = kGrInvalidMode;
    driver = result_;
    return;
  }
  // Reached only after every check, so a refused call leaves the screen and the drawing state
  // alone. The drawing colour becomes 0, so callers need SetColor before lines show against a
  // background of colour 0.
  vga_.SetGraphicsMode(true);
  view_ = ViewPort{};
  colour_ = 0;
  fill_pattern_ = kSolidFill;
  fill_colour_ = 15;
  cp_x_ = cp_y_ = 0;
  text_size_ = kFontDesignSize;
  result_ = kGrOk;
}

void Graphics::CloseGraph() { vga_.SetGraphicsMode(false); }

// Reading clears the code: a second call in a row returns 0.
int Graphics::GraphResult() { return std::exchange(result_, kGrOk); }

void Graphics::SetBkColor(int colour) { vga_.SetBkColor(colour); }

void Graphics::SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
  // A refused rectangle keeps the old viewport and current point. Corners must be ordered and on
  // the screen, whether or not clipping is asked for.
  if (x1 < 0 || y1 < 0 || x2 > kMaxX || y2 > kMaxY || x1 > x2 || y1 > y2) {
    result_ = kGrError;
    return;
  }
  view_ = ViewPort{x1, y1, x2, y2, clip};
  cp_x_ = cp_y_ = 0;
}

// Works in screen coordinates, so it bypasses Plot and covers the whole viewport even when
// clipping is off.
void Graphics::ClearViewPort() {
  for (int y = view_.y1; y <= view_.y2; ++y)
    for (int x = view_.x1; x <= view_.x2; ++x) vga_.SetPixel(x, y, 0);
  cp_x_ = cp_y_ = 0;
}

void Graphics::ClearDevice() {
  auto& screen = vga_.WritableFramebuffer();
  std::fill(screen.begin(), screen.end(), std::uint8_t{0});
  view_ = ViewPort{};
  cp_x_ = cp_y_ = 0;
}

void Graphics::SetColor(int colour) { colour_ = colour & 15; }

void Graphics::MoveTo(int x, int y) {
  cp_x_ = x;
  cp_y_ = y;
}

void Graphics::MoveRel(int dx, int dy) { MoveTo(cp_x_ + dx, cp_y_ + dy); }

// The current point moves to the end even if the line was clipped away, so chained lines stay
// connected.
void Graphics::LineTo(int x, int y) {
  DrawLine(cp_x_, cp_y_, x, y, colour_);
  MoveTo(x, y);
}

void Graphics::LineRel(int dx, int dy) { LineTo(cp_x_ + dx, cp_y_ + dy); }

void Graphics::Line(int x1, int y1, int x2, int y2) { DrawLine(x1, y1, x2, y2, colour_); }

void Graphics::PutPixel(int x, int y, int colour) { Plot(x, y, colour & 15); }

int Graphics::GetPixel(int x, int y) const { return vga_.Pixel(view_.x1 + x, view_.y1 + y); }

void Graphics::SetFillStyle(int pattern, int colour) {
  fill_pattern_ = pattern;
  fill_colour_ = colour & 15;
}

void Graphics::Bar(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The empty pattern fills with the background; every other one is drawn solid.
  const int colour = fill_pattern_ == 0 ? 0 : fill_colour_;
  // Cut to the screen (or the viewport) first so a huge bar costs no more than the screen.
  const ViewPort area = ClipArea();
  // The area is in screen coordinates and the bar is relative to the viewport, hence the
  // subtraction. With a clipping viewport at 100..199, a bar from -50 to 500 becomes 0..99. A bar
  // wholly outside ends with x1 > x2 or y1 > y2 and draws nothing.
  x1 = std::max(x1, area.x1 - view_.x1);
  y1 = std::max(y1, area.y1 - view_.y1);
  x2 = std::min(x2, area.x2 - view_.x1);
  y2 = std::min(y2, area.y2 - view_.y1);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) Plot(x, y, colour);
}

// Sizes of 0 or less select 4; others are held to 4..10, so 3 becomes 4 and 12 becomes 10.
void Graphics::SetTextStyle(int /*font: only the small font is built in*/, int /*direction: horizontal*/, int size) {
  // The design size is the smallest that keeps every stroke inside the measured box.
  text_size_ = size <= 0 ? kFontDesignSize : std::clamp(size, kFontDesignSize, kLargestTextSize);
}

// Multiplies before dividing so only the result is rounded: at size 6, 3 units give 18 / 4 = 4
// pixels.
int Graphics::TextScale(int units) const { return units * text_size_ / kFontDesignSize; }

void Graphics::OutTextXY(int x, int y, std::string_view text) {
  // Each glyph advances by its own scaled width, so the pen moves exactly as
  // TextWidth adds up and no stroke reaches the next glyph's first column.
  for (const char c : text) {
    const StrokeGlyph& glyph = SmallFontGlyph(static_cast<std::uint8_t>(c));
    const std::string_view s = glyph.strokes;
    std::size_t i = 0;
    while (i < s.size()) {
      // The last polyline has no blank after it; find then returns npos and min turns that into
      // the string's end.
      const std::size_t end = std::min(s.find(' ', i), s.size());
      int px = 0, py = 0;
      for (std::size_t p = i; p + 1 < end; p += 2) {
        const int nx = x + TextScale(Digit(s[p]));
        // The room above is added before scaling, so rows round as they do in TextHeight: at size
        // 6, row 6 lands at 8 * 6 / 4 = 12.
        const int ny = y + TextScale(kStrokeFontRoomAbove + Digit(s[p + 1]));
        if (p == i) {
          // The first point only sets the pen, unless it is the polyline's sole point (two
          // digits), which is drawn as a dot.
          if (end - i == 2) Plot(nx, ny, colour_);
        } else {
          DrawLine(px, py, nx, ny, colour_);
        }
        px = nx;
        py = ny;
      }
      i = end + 1;
    }
    x += TextScale(glyph.advance);
  }
}

// Rounds each glyph separately, as OutTextXY does: two advances of 5 at size 6 measure 7 + 7 = 14,
// not 15.
int Graphics::TextWidth(std::string_view text) const {
  int width = 0;
  for (const char c : text) width += TextScale(SmallFontGlyph(static_cast<std::uint8_t>(c)).advance);
  return width;
}

// Scales the index of the last row, then counts that row: 11 pixels at size 4, 10 * 6 / 4 + 1 = 16
// at size 6.
int Graphics::TextHeight(std::string_view /*text*/) const { return TextScale(kStrokeFontHeight - 1) + 1; }

// A byte a pixel after the header, with the corners in either order: 10 x 5 pixels need 54 bytes.
std::uint32_t Graphics::ImageSize(int x1, int y1, int x2, int y2) const {
  const auto w = static_cast<std::uint32_t>(std::abs(x2 - x1) + 1);
  const auto h = static_cast<std::uint32_t>(std::abs(y2 - y1) + 1);
  return kImageHeader + w * h;
}

void Graphics::GetImage(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) const {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int w = x2 - x1 + 1;
  const int h = y2 - y1 + 1;
  // Both sides must fit the header's 16-bit words, and the buffer is checked before anything is
  // written to it.
  if (w > 0xFFFF || h > 0xFFFF || buffer.size() < ImageSize(x1, y1, x2, y2)) {
    result_ = kGrError;
    return;
  }
  buffer[0] = static_cast<std::uint8_t>(w & 0xFF);
  buffer[1] = static_cast<std::uint8_t>(w >> 8);
  buffer[2] = static_cast<std::uint8_t>(h & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(h >> 8);
  std::size_t i = kImageHeader;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) buffer[i++] = static_cast<std::uint8_t>(GetPixel(x, y));
}

void Graphics::PutImage(int x, int y, std::span<const std::uint8_t> buffer, int /*mode: copy*/) {
  if (buffer.size() < kImageHeader) {
    result_ = kGrError;
    return;
  }
  const int w = buffer[0] | (buffer[1] << 8);
  const int h = buffer[2] | (buffer[3] << 8);
  // The size_t casts keep the product of two 16-bit sizes from overflowing int. A longer buffer is
  // accepted and its tail ignored.
  if (buffer.size() < kImageHeader + static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    result_ = kGrError;
    return;
  }
  std::size_t i = kImageHeader;
  // The buffer index advances for clipped pixels too, so the visible rows stay aligned.
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx) Plot(x + dx, y + dy, buffer[i++] & 15);
}

ViewPort Graphics::ClipArea() const {
  if (view_.clip) return view_;
  return ViewPort{0, 0, kMaxX, kMaxY, false};
}

void Graphics::Plot(int x, int y, int colour) {
  const int sx = view_.x1 + x;
  const int sy = view_.y1 + y;
  if (view_.clip && (sx < view_.x1 || sx > view_.x2 || sy < view_.y1 || sy > view_.y2)) return;
  vga_.SetPixel(sx, sy, static_cast<std::uint8_t>(colour));
}

// Bresenham's line with one error term for all directions; dy is kept negative. Both ends are
// drawn, and equal ends give one point. From (0,0) to (4,2) it plots (0,0), (1,1), (2,1), (3,2),
// (4,2).
void Graphics::DrawLine(int x1, int y1, int x2, int y2, int colour) {
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Plot(x1, y1, colour);
    if (x1 == x2 && y1 == y2) return;
    // Taken once, before either step changes err, so both tests judge the same point and may both
    // pass for a diagonal move.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

}  // namespace kestrel::platform
