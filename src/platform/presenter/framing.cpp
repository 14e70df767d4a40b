/*
 * Works out the rows to show as one span covering a base band and any rows outside it where
 * something was drawn. Update drives this: the first mouse range fixes the background colour and
 * scans the whole screen, and later calls test just the drawn rectangles against that colour.
 */
#include "platform/presenter/framing.h"

#include <algorithm>
#include <array>

namespace kestrel::platform {

namespace {

ViewRows WithMargin(int top, int bottom) {
  return {std::max(top - kFrameMargin, 0), std::min(bottom + kFrameMargin, Vga::kHeight - 1)};
}

ViewRows Union(ViewRows a, ViewRows b) { return {std::min(a.top, b.top), std::max(a.bottom, b.bottom)}; }

}  // namespace

std::uint8_t BackgroundOutside(const Vga& vga, ViewRows rows) {
  std::array<long, 16> counts{};
  const auto& screen = vga.framebuffer();
  for (int y = 0; y < Vga::kHeight; ++y) {
    if (y >= rows.top && y <= rows.bottom) continue;
    for (int x = 0; x < Vga::kWidth; ++x) ++counts[screen[static_cast<std::size_t>(y) * Vga::kWidth + x] & 15];
  }
  // A tie goes to the lowest index; when no row lies outside, all counts stay zero and the result
  // is 0.
  return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

ViewRows Framing::Base() const {
  // The panel's own rows always: its bottom edge lies below the mouse's range.
  ViewRows base = kPanelRows;
  if (range_) base = Union(base, {range_->top, range_->bottom});
  return WithMargin(base.top, base.bottom);
}

ViewRows Framing::rows() const {
  if (whole_screen_) return kWholeScreen;
  return widened_ ? Union(Base(), *widened_) : Base();
}

ViewRows Framing::full_screen_rows() const { return whole_screen_ || widened_ ? kWholeScreen : rows(); }

void Framing::Widen(const Vga& vga, const ScreenRect& drawn) {
  // Read once, before widened_ changes, so each drawn row adds its own margin. With 140 to 292
  // shown, row 300 widens to 304; a fresh read would then skip row 303 and lose its margin down to
  // 307.
  const ViewRows shown = rows();
  const auto& screen = vga.framebuffer();
  const int x1 = std::max(drawn.x1, 0), x2 = std::min(drawn.x2, Vga::kWidth - 1);
  for (int y = std::max(drawn.y1, 0); y <= std::min(drawn.y2, Vga::kHeight - 1); ++y) {
    if (y >= shown.top && y <= shown.bottom) continue;
    const auto* row = screen.data() + static_cast<std::ptrdiff_t>(y) * Vga::kWidth;
    const bool drawn_on = std::any_of(row + x1, row + x2 + 1, [&](std::uint8_t i) { return (i & 15) != *background_; });
    if (!drawn_on) continue;
    const ViewRows around = WithMargin(y, y);
    widened_ = widened_ ? Union(*widened_, around) : around;
  }
}

void Framing::Update(const Vga& vga, std::optional<MouseRows> range, std::span<const ScreenRect> drawn) {
  if (whole_screen_) return;
  if (range) range_ = range;  // a reset later keeps the frame the player had
  if (!range_) return;
  if (!background_) {
    // The first range: the screen is painted; whatever is outside by now counts too.
    background_ = BackgroundOutside(vga, Base());
    // Rectangles from calls before the first range were dropped, so this scan makes up for them.
    // It needs background_ set, since Widen dereferences it.
    Widen(vga, {0, 0, Vga::kWidth - 1, Vga::kHeight - 1});
    return;
  }
  for (const ScreenRect& rect : drawn) Widen(vga, rect);
}

}  // namespace kestrel::platform
