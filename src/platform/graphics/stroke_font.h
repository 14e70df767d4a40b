// The small stroked font: each glyph is a set of polylines on a unit grid,
// drawn with the library's line routine. Units run right from the pen and down
// from the top of the capitals: row 6 is the baseline (capitals stand on rows
// 0..6), rows 7 and 8 hold descenders. The text's top lies two units above
// the capitals, so text placed by its top clears a line or bevel just above
// it; no more, so that a button label and its shadow one row lower stay
// inside the lowest faces (Power, Up). At size 4 one unit is one pixel; size n scales every coordinate (counted
// from the text's top) and advance by n / 4, rounded down, glyph by glyph.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel::platform {

struct StrokeGlyph {
  // Units from this glyph's pen position to the next one's. Every point of the
  // glyph lies in columns 0 .. advance - 1.
  std::uint8_t advance = 0;
  // Polylines separated by blanks; each point is two digits, column then row.
  // A polyline of one point is a dot.
  std::string_view strokes;
};

inline constexpr int kStrokeFontRows = 9;       // rows 0..8: ascent 7, descent 2
inline constexpr int kStrokeFontRoomAbove = 2;  // units from the text's top to the capitals
// Units from the text's top to the bottom of its descenders, both included.
inline constexpr int kStrokeFontHeight = kStrokeFontRoomAbove + kStrokeFontRows;

// The glyph of a character; codes outside 32..254 get the box or blank glyph.
const StrokeGlyph& SmallFontGlyph(std::uint8_t ch);

}  // namespace kestrel::platform
