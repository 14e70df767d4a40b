/*
 * Paints the complete panel from fixed coordinates and provides the volume bar and play indicator
 * as separate pieces that can be redrawn alone. DrawFrontPanel sets the viewport first, so later
 * coordinates count from the panel's corner, not the screen's. It then draws frames, buttons,
 * labels and a zero readout, and finishes with the fade-in if one is pending. Volume and panel
 * position come from the shared player state.
 */
#include "panel/front_panel.h"

#include <array>
#include <string_view>

#include "panel/disc_logo.h"
#include "panel/palette.h"
#include "panel/segment_readout.h"
#include "panel/track_strip.h"
#include "panel/widgets.h"

namespace kestrel::panel {
namespace {

constexpr int kLabelSize = 4;
constexpr std::int16_t kReadoutY = 50;
// With a pitch of 18 from x = 131, the last cell starts at 131 + 18 * 21 = 509 and ends near 525,
// inside the display window's right edge at 528.
constexpr int kTrackCells = 22;

struct ButtonSpec {
  std::int16_t x, y, width, height;
  std::string_view label, caption;
};

// Drawn before the display window.
constexpr std::array<ButtonSpec, 5> kLeftButtons{{
    {8, 14, 42, 14, "Power", ""},
    {8, 32, 52, 28, "Play", ">"},
    {64, 32, 52, 28, "Stop", ""},
    {8, 64, 52, 28, "Scan", ">>"},
    {64, 64, 52, 28, "Pause", "||"},
}};

// Drawn after it; the blanks in "Settings " and " Repeat" are part of the labels.
constexpr std::array<ButtonSpec, 7> kOtherButtons{{
    {8, 110, 60, 20, "Settings ", ""},
    {72, 110, 56, 20, " Repeat", ""},
    {560, 48, 52, 28, "Eject", ""},
    {216, 104, 52, 28, "Rev", "<<"},
    {272, 104, 52, 28, "Skip-Rv", "|<"},
    {328, 104, 52, 28, "Skip-FF", ">|"},
    {384, 104, 52, 28, "FF", ">>"},
}};

constexpr std::array<ButtonSpec, 2> kVolumeButtons{{
    {536, 120, 40, 16, "Down", ""},
    {582, 120, 40, 16, "Up", ""},
}};

// Draws a whole table in the raised state with a bevel of 2. The template parameter lets tables of
// different length share it.
template <std::size_t N>
void DrawButtons(Context& ctx, const std::array<ButtonSpec, N>& buttons) {
  for (const ButtonSpec& b : buttons) DrawButton(ctx, b.x, b.y, b.width, b.height, 2, 1, b.label, b.caption);
}

std::int16_t At(int v) { return static_cast<std::int16_t>(v); }

// All fields zero; each field starts a few pixels right of its label's end.
void DrawZeroReadout(Context& ctx) {
  // The widths depend on the selected font, so the label style must be set before this runs. The
  // resulting positions equal those of MeasureReadout in readout.cpp, for example 132 + 6 = 138
  // after "Track"; if they differed, a later refresh would draw beside these digits instead of
  // over them.
  platform::Graphics& g = ctx.gfx;
  const int track = g.TextWidth("Track");
  const int time = g.TextWidth("Time");
  const int trackTime = g.TextWidth("Track time");
  const std::int16_t lit = colour::kLit;
  DrawSegmentNumber(ctx, At(132 + track + 6), kReadoutY, 0, lit, 1);
  DrawSegmentNumber(ctx, At(206 + time + 6), kReadoutY, 0, lit, 0);
  DrawSegmentNumber(ctx, At(206 + time + 44), kReadoutY, 0, lit, 1);
  DrawSegmentNumber(ctx, At(308 + trackTime + 4), kReadoutY, 0, lit, 0);
  DrawSegmentNumber(ctx, At(308 + trackTime + 42), kReadoutY, 0, lit, 1);
  DrawReadoutColon(ctx, At(206 + time + 38), kReadoutY, 0);
  DrawReadoutColon(ctx, At(308 + trackTime + 36), kReadoutY, 0);
}

// Bar i is two columns wide and rises i pixels above its base row, which makes the bars a
// staircase.
void VolumeStroke(platform::Graphics& g, int x, int y, int h, int s, int i) {
  g.MoveTo(x + 4 + i * s, y + h - 3);
  g.LineRel(0, -i);
  g.MoveTo(x + 5 + i * s, y + h - 3);
  g.LineRel(0, -i);
}

}  // namespace

void DrawFrontPanel(Context& ctx) {
  platform::Graphics& g = ctx.gfx;
  PlayerState& p = ctx.player;

  // Fills whatever viewport is current: the whole screen on the first call,
  // only the panel afterwards, so the screen around it is painted once.
  g.SetColor(colour::kScreen);
  g.SetFillStyle(platform::kSolidFill, colour::kScreen);
  g.Bar(0, 0, 639, 479);

  // From here on coordinates are relative to the panel and drawing is clipped to it. The dialogs
  // and TrackButtonPress subtract the same origin from mouse positions.
  g.SetViewPort(p.panelX, p.panelY, 639, p.panelY + 144, true);
  g.ClearViewPort();
  DrawRaisedFrame(ctx, 0, 0, 640, 144, 2);

  g.SetColor(colour::kCurrent);
  for (int i = 0; i < 4; ++i) g.Line(42, 19 + i, 46, 19 + i);  // power lamp

  DrawButtons(ctx, kLeftButtons);
  DrawSunkenFrame(ctx, 128, 8, 400, 70, 2);
  DrawButtons(ctx, kOtherButtons);

  // The last button left the label size selected.
  g.SetColor(colour::kLightText);
  g.OutTextXY(588, 82, "Volume");
  DrawSunkenFrame(ctx, 536, 95, 88, 21, 2);
  DrawVolumeBar(ctx, 536, 95, 88, 21, p.cdVolumeLeft);
  DrawButtons(ctx, kVolumeButtons);

  DrawDiscLogo(ctx, 560, 4);
  DrawPlayIndicator(ctx, 0);

  // Selected again for the labels below and for the text widths DrawZeroReadout measures.
  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, kLabelSize);
  g.SetColor(colour::kLightText);
  for (int i = 0; i < kTrackCells; ++i) DrawButton(ctx, At(131 + 18 * i), 82, 16, 14, 1, 1, "", "");

  g.SetColor(colour::kLightText);
  g.OutTextXY(132, 60, "Track");
  g.OutTextXY(206, 60, "Time");
  g.OutTextXY(308, 60, "Track time");
  // Scan and Repeat start in the dim colour, as indicators that are off.
  g.SetColor(colour::kUnlit);
  g.OutTextXY(470, 48, "Scan");
  g.OutTextXY(470, 60, "Repeat");

  g.SetColor(colour::kLit);
  DrawTrackStrip(ctx);
  DrawZeroReadout(ctx);

  // Comes last so that, after SaveAndBlankPalette has blacked out the colours, the panel is built
  // unseen and appears complete. Clearing the flag keeps later redraws from fading again.
  if (p.fadeInPending != 0) {
    FadeIn(ctx);
    p.fadeInPending = 0;
  }
}

// Expects a level from 0 to 15, the range of a mixer nibble. All 16 bars are redrawn, lit or dim,
// so a lower level needs no erasing first.
void DrawVolumeBar(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                   std::int16_t level) {
  platform::Graphics& g = ctx.gfx;
  const int saved = g.GetColor();
  // A width of 88 gives a pitch of (88 - 6) / 16 = 5, which puts the last bar at x + 79 and x +
  // 80.
  const int s = (width - 6) / 16;
  // Bar 0 is lit at every level, so even level 0 shows one dot.
  g.SetColor(colour::kLit);
  for (int i = 0; i <= level; ++i) VolumeStroke(g, x, y, height, s, i);
  g.SetColor(colour::kUnlit);
  for (int i = level + 1; i <= 15; ++i) VolumeStroke(g, x, y, height, s, i);
  g.SetColor(saved);
}

// Two nested triangles make the outline two pixels thick. Both states cover the same pixels, so
// switching needs no erasing.
void DrawPlayIndicator(Context& ctx, std::uint8_t playing) {
  platform::Graphics& g = ctx.gfx;
  const int saved = g.GetColor();
  g.SetColor(playing != 0 ? colour::kLit : colour::kUnlit);
  g.MoveTo(470, 12);
  g.LineRel(0, 20);
  g.LineRel(15, -10);
  // The absolute end point closes the triangle exactly, whatever the relative lines before it add
  // up to.
  g.LineTo(470, 12);
  g.MoveTo(471, 13);
  g.LineRel(0, 17);
  g.LineRel(13, -8);
  g.LineTo(471, 13);
  g.SetColor(saved);
}

}  // namespace kestrel::panel
