#include "panel/disc_logo.h"

#include <initializer_list>
#include <utility>

#include "panel/palette.h"

namespace kestrel::panel {
namespace {

using Point = std::pair<int, int>;

// A closed outline from the current point (already at pts[0]) through every
// point and back to the first, by relative lines.
void Outline(platform::Graphics& g, std::initializer_list<Point> pts) {
  Point prev = *pts.begin();
  auto step = [&](const Point& p) {
    g.LineRel(p.first - prev.first, p.second - prev.second);
    prev = p;
  };
  for (auto it = pts.begin() + 1; it != pts.end(); ++it) step(*it);
  step(*pts.begin());
}

// Corners darkened after their letter is complete, so they look rounded.
void Dots(platform::Graphics& g, int x, int y, std::initializer_list<Point> pts) {
  for (const Point& p : pts) g.PutPixel(x + p.first, y + p.second, colour::kDarkEdge);
}

}  // namespace

void DrawDiscLogo(Context& ctx, std::int16_t x, std::int16_t y) {
  platform::Graphics& g = ctx.gfx;
  const int saved = g.GetColor();
  g.SetColor(colour::kLightText);
  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  g.OutTextXY(x + 20, y + 2, "COMPACT");

  auto at = [x, y](int dx, int dy) { return Point{x + dx, y + dy}; };

  // d: the bowl with its tall stem, then the counter.
  g.MoveTo(x, y + 35);
  Outline(g, {at(0, 35), at(0, 14), at(9, 14), at(9, 5), at(15, 5), at(15, 35)});
  g.MoveRel(5, -4);
  Outline(g, {at(5, 31), at(5, 18), at(10, 18), at(10, 31)});
  Dots(g, x, y, {{0, 35}, {0, 14}, {5, 31}, {5, 18}, {10, 18}, {10, 31}});

  // i: a plain bar.
  g.MoveTo(x + 18, y + 35);
  Outline(g, {at(18, 35), at(18, 14), at(24, 14), at(24, 35)});

  // s
  g.MoveTo(x + 27, y + 35);
  Outline(g, {at(27, 35), at(27, 30), at(38, 30), at(38, 27), at(27, 27), at(27, 14), at(42, 14), at(42, 19),
              at(31, 19), at(31, 22), at(42, 22), at(42, 35)});
  Dots(g, x, y, {{38, 30}, {38, 27}, {27, 27}, {27, 14}, {31, 19}, {31, 22}, {42, 22}, {42, 35}});

  // c
  g.MoveTo(x + 45, y + 35);
  Outline(g, {at(45, 35), at(45, 14), at(60, 14), at(60, 23), at(55, 23), at(55, 17), at(50, 17), at(50, 32),
              at(55, 32), at(55, 26), at(60, 26), at(60, 35)});
  Dots(g, x, y, {{45, 35}, {45, 14}, {60, 14}, {55, 17}, {50, 17}, {50, 32}, {55, 32}, {60, 35}});

  g.SetColor(saved);
}

}  // namespace kestrel::panel
