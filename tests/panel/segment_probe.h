// Reads a seven-segment cell back from the screen by probing one pixel of
// each of a segment's three strokes.
#pragma once

#include <array>
#include <string>

#include "panel/palette.h"
#include "panel_fixture.h"

namespace kestrel::panel::testing {

// One pixel of each of a segment's three strokes, as offsets in the cell.
struct Probe {
  char name;
  std::array<Point, 3> pixels;
};
constexpr std::array<Probe, 7> kProbes{{
    {'a', {{{5, 0}, {3, 1}, {7, 2}}}},
    {'b', {{{11, 2}, {10, 8}, {9, 5}}}},
    {'c', {{{11, 20}, {10, 14}, {9, 17}}}},
    {'d', {{{4, 20}, {8, 21}, {2, 22}}}},
    {'e', {{{0, 13}, {1, 19}, {2, 16}}}},
    {'f', {{{0, 9}, {1, 3}, {2, 6}}}},
    {'g', {{{3, 10}, {9, 11}, {8, 12}}}},
}};

// The lit segments of the cell at (x, y) as their names, or "?" when a
// segment is neither cleanly lit nor cleanly unlit.
inline std::string LitSegments(const PanelRig& rig, int x, int y, int lit = colour::kLit) {
  std::string out;
  for (const Probe& p : kProbes) {
    int seen = -1;
    for (const auto& [dx, dy] : p.pixels) {
      const int c = rig.At(x + dx, y + dy);
      if (seen == -1) seen = c;
      if (c != seen || (c != lit && c != colour::kUnlit)) return "?";
    }
    if (seen == lit) out += p.name;
  }
  return out;
}

}  // namespace kestrel::panel::testing
