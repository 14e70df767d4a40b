// A context in the graphics phase: a machine with the VGA BIOS installed, the
// graphics library in 640 x 480, console text routed through the BIOS, and a
// recorder on INT 33h so tests see every call the panel makes to the mouse.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "support/program_rig.h"

namespace kestrel::panel::testing {

using Point = std::pair<int, int>;

struct PanelRig : testing_support::ProgramRig {
  PanelRig() {
    vga.Install(machine);
    machine.SetVector(0x33, [this](platform::Regs& r) { mouseCalls.push_back(r.ax); });
    InitVgaHi();
    runtime.RouteConsoleToBios(true);
  }

  // The panel's viewport at the usual origin, as the panel drawing leaves it.
  void OpenPanelViewport() {
    gfx.SetViewPort(ctx.player.panelX, ctx.player.panelY, 639, ctx.player.panelY + 144, true);
  }

  // Screen pixel.
  int At(int x, int y) const { return vga.Pixel(x, y); }
  // Pixel relative to the current viewport.
  int View(int x, int y) const {
    const platform::ViewPort v = gfx.GetViewSettings();
    return vga.Pixel(v.x1 + x, v.y1 + y);
  }

  // Screen points of one colour inside a rectangle (both corners included).
  std::set<Point> PointsOf(int colour, int x1, int y1, int x2, int y2) const {
    std::set<Point> out;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (vga.Pixel(x, y) == colour) out.insert({x, y});
    return out;
  }

  // Colours found inside a screen rectangle.
  std::set<int> ColoursIn(int x1, int y1, int x2, int y2) const {
    std::set<int> out;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) out.insert(vga.Pixel(x, y));
    return out;
  }

  void Fill(int x1, int y1, int x2, int y2, std::uint8_t colour) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) vga.SetPixel(x, y, colour);
  }

  std::vector<std::uint16_t> mouseCalls;  // AX of every INT 33h
};

inline constexpr std::uint16_t kShow = 1;
inline constexpr std::uint16_t kHide = 2;

}  // namespace kestrel::panel::testing
