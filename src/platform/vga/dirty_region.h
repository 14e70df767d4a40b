// The parts of the screen that changed since the presenter last took them:
// a few rectangles that grow to take in nearby changes, so a glyph or a
// button is one rectangle and a change costs the presenter only its area.
#pragma once

#include <cstddef>
#include <vector>

namespace kestrel::platform {

// Screen pixels, both corners inclusive.
struct ScreenRect {
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  int width() const { return x2 - x1 + 1; }
  int height() const { return y2 - y1 + 1; }
  bool empty() const { return x2 < x1 || y2 < y1; }
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

class DirtyRegion {
 public:
  // Beyond this many rectangles a change is merged into the one it grows least.
  static constexpr std::size_t kMaxRects = 16;
  // A change this close to a rectangle joins it.
  static constexpr int kJoinDistance = 8;

  DirtyRegion(int width, int height) : width_(width), height_(height) {}

  void AddPixel(int x, int y);
  void AddRect(ScreenRect rect);  // cut to the screen
  void AddAll() { AddRect({0, 0, width_ - 1, height_ - 1}); }
  bool empty() const { return rects_.empty(); }
  const std::vector<ScreenRect>& rects() const { return rects_; }
  // The rectangles so far; the region is empty afterwards.
  std::vector<ScreenRect> Take();

 private:
  void Grow(std::size_t i, const ScreenRect& rect);

  int width_, height_;
  std::vector<ScreenRect> rects_;
  std::size_t last_ = 0;  // the rectangle the last change went to
};

}  // namespace kestrel::platform
