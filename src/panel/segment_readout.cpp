/*
 * Draws seven-segment digits from short lines. A number is turned into text, each character
 * selects a pattern of segments, and DrawSegmentDigit draws the pattern at its cell. Segments that
 * are off are drawn too, in the dim colour, so a new digit replaces the old one without clearing
 * the background.
 */
#include "panel/segment_readout.h"

#include <array>
#include <string>

#include "panel/palette.h"

namespace kestrel::panel {
namespace {

// End points relative to the cell's top left corner, both inclusive; a cell spans 12 by 23 pixels.
struct Stroke {
  int x1, y1, x2, y2;
};
using Segment = std::array<Stroke, 3>;

// Segments a..g, each three strokes narrowing away from the cell's edge.
constexpr std::array<Segment, 7> kSegments{{
    {{{2, 0, 9, 0}, {3, 1, 8, 1}, {4, 2, 7, 2}}},            // a
    {{{11, 2, 11, 9}, {10, 3, 10, 8}, {9, 4, 9, 7}}},        // b
    {{{11, 13, 11, 20}, {10, 14, 10, 19}, {9, 15, 9, 18}}},  // c
    {{{4, 20, 7, 20}, {3, 21, 8, 21}, {2, 22, 9, 22}}},      // d
    {{{0, 13, 0, 20}, {1, 14, 1, 19}, {2, 15, 2, 18}}},      // e
    {{{0, 2, 0, 9}, {1, 3, 1, 8}, {2, 4, 2, 7}}},            // f
    {{{3, 10, 8, 10}, {2, 11, 9, 11}, {3, 12, 8, 12}}},      // g
}};

using Pattern = std::array<std::uint8_t, 7>;  // a..g

// Indexed by the digit's value, so the rows must stay in order from 0 to 9.
constexpr std::array<Pattern, 10> kDigits{{
    {1, 1, 1, 1, 1, 1, 0},  // 0
    {0, 1, 1, 0, 0, 0, 0},  // 1
    {1, 1, 0, 1, 1, 0, 1},  // 2
    {1, 1, 1, 1, 0, 0, 1},  // 3
    {0, 1, 1, 0, 0, 1, 1},  // 4
    {1, 0, 1, 1, 0, 1, 1},  // 5
    {1, 0, 1, 1, 1, 1, 1},  // 6
    {1, 1, 1, 0, 0, 0, 0},  // 7
    {1, 1, 1, 1, 1, 1, 1},  // 8
    {1, 1, 1, 1, 0, 1, 1},  // 9
}};
constexpr Pattern kBlankShown = kDigits[0];  // leading zero wanted
// All segments off: the cell still gets drawn dim, which wipes out an earlier tens digit.
constexpr Pattern kBlankDark{};

// Cells are 12 pixels wide, so this leaves a gap of 3 between digits.
constexpr int kCellPitch = 15;

void DrawPattern(Context& ctx, int x, int y, const Pattern& p, std::int16_t litColour) {
  DrawSegmentDigit(ctx, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), p[0], p[1], p[2], p[3], p[4], p[5],
                   p[6], litColour);
}

}  // namespace

void DrawSegmentDigit(Context& ctx, std::int16_t x, std::int16_t y, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                      std::uint8_t d, std::uint8_t e, std::uint8_t f, std::uint8_t g, std::int16_t litColour) {
  platform::Graphics& gfx = ctx.gfx;
  const int saved = gfx.GetColor();
  const std::array<std::uint8_t, 7> lit{a, b, c, d, e, f, g};
  for (std::size_t s = 0; s < kSegments.size(); ++s) {
    // Any non-zero flag counts as lit.
    gfx.SetColor(lit[s] != 0 ? litColour : colour::kUnlit);
    for (const Stroke& k : kSegments[s]) {
      gfx.MoveTo(x + k.x1, y + k.y1);
      gfx.LineRel(k.x2 - k.x1, k.y2 - k.y1);
    }
  }
  // Putting the colour back lets a caller select the lit colour once and still have it for
  // DrawReadoutColon after several numbers.
  gfx.SetColor(saved);
}

// Fills at least two cells. With leadingZero set, 5 becomes " 5" and shows as 05; otherwise the
// first cell stays dark. A value of 100 or more is not cut but runs into a third cell, 30 pixels
// right of x.
void DrawSegmentNumber(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t value, std::int16_t litColour,
                       std::uint8_t leadingZero) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int cellX = x + kCellPitch * static_cast<int>(i);
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      DrawPattern(ctx, cellX, y, kDigits[static_cast<std::size_t>(ch - '0')], litColour);
    } else if (ch == ' ') {
      DrawPattern(ctx, cellX, y, leadingZero != 0 ? kBlankShown : kBlankDark, litColour);
    }
    // A minus sign has no segments of its own: its cell is left as it is.
  }
}

// Each dot is two pixels wide. To light it, the caller must have selected the colour beforehand.
void DrawReadoutColon(Context& ctx, std::int16_t x, std::int16_t y, std::uint8_t lit) {
  platform::Graphics& g = ctx.gfx;
  // Lit dots take the caller's colour; unlit ones are always the dim colour.
  const int saved = g.GetColor();
  if (lit == 0) g.SetColor(colour::kUnlit);
  g.MoveTo(x, y + 7);
  g.LineRel(1, 0);
  g.MoveTo(x, y + 16);
  g.LineRel(1, 0);
  if (lit == 0) g.SetColor(saved);
}

}  // namespace kestrel::panel
