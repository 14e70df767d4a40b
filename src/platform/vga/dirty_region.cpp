#include "platform/vga/dirty_region.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestrel::platform {

namespace {

ScreenRect Union(const ScreenRect& a, const ScreenRect& b) {
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

std::int64_t Area(const ScreenRect& r) { return std::int64_t{r.width()} * r.height(); }

bool Near(const ScreenRect& r, const ScreenRect& add, int distance) {
  return add.x1 <= r.x2 + distance && add.x2 >= r.x1 - distance && add.y1 <= r.y2 + distance &&
         add.y2 >= r.y1 - distance;
}

}  // namespace

void DirtyRegion::AddPixel(int x, int y) {
  // Drawing goes pixel by pixel along a line or a glyph: the rectangle of the
  // last change almost always holds the next one.
  if (last_ < rects_.size() && rects_[last_].Contains(x, y)) return;
  AddRect({x, y, x, y});
}

void DirtyRegion::AddRect(ScreenRect rect) {
  rect.x1 = std::max(rect.x1, 0);
  rect.y1 = std::max(rect.y1, 0);
  rect.x2 = std::min(rect.x2, width_ - 1);
  rect.y2 = std::min(rect.y2, height_ - 1);
  if (rect.empty()) return;
  for (std::size_t i = 0; i < rects_.size(); ++i) {
    if (Near(rects_[i], rect, kJoinDistance)) {
      Grow(i, rect);
      return;
    }
  }
  if (rects_.size() < kMaxRects) {
    rects_.push_back(rect);
    last_ = rects_.size() - 1;
    return;
  }
  std::size_t best = 0;
  std::int64_t best_growth = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < rects_.size(); ++i) {
    const std::int64_t growth = Area(Union(rects_[i], rect)) - Area(rects_[i]);
    if (growth < best_growth) {
      best_growth = growth;
      best = i;
    }
  }
  Grow(best, rect);
}

void DirtyRegion::Grow(std::size_t i, const ScreenRect& rect) {
  rects_[i] = Union(rects_[i], rect);
  last_ = i;
  // A grown rectangle may now reach others: fold them in, so the list stays
  // short and free of overlaps that would be sent twice.
  for (std::size_t j = 0; j < rects_.size();) {
    if (j != last_ && Near(rects_[last_], rects_[j], 0)) {
      rects_[last_] = Union(rects_[last_], rects_[j]);
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(j));
      if (j < last_) --last_;
      j = 0;
    } else {
      ++j;
    }
  }
}

std::vector<ScreenRect> DirtyRegion::Take() {
  std::vector<ScreenRect> out;
  out.swap(rects_);
  last_ = 0;
  return out;
}

}  // namespace kestrel::platform
