#include "panel/track_strip.h"

#include <algorithm>
#include <string>

#include "mouse/mouse_calls.h"
#include "panel/palette.h"

namespace kestrel::panel {
namespace {

constexpr int kCells = 22;
constexpr int kTitleLineChars = 40;
constexpr int kTitleColumn = 18;
constexpr int kTrackTitleMaxWidth = 320;

// The track title's place in screen pixels; drawn through the panel viewport.
constexpr int kTrackTitleLeft = 136;
constexpr int kTrackTitleTop = 176;
constexpr int kTrackTitleRight = 520;
constexpr int kTrackTitleBottom = 192;

void DrawRange(Context& ctx, int from, int to, std::int16_t colour) {
  for (int n = from; n <= to; ++n) DrawTrackNumber(ctx, static_cast<std::int16_t>(n), colour);
}

}  // namespace

void DrawTrackNumber(Context& ctx, std::int16_t n, std::int16_t colour) {
  platform::Graphics& g = ctx.gfx;
  g.SetColor(colour);
  // Only the strip's 22 cells exist: a number without a cell would land on
  // the neighbouring buttons.
  if (n < 1 || n > kCells) return;
  const std::string t = std::to_string(n);
  const int offset = (16 - g.TextWidth(t)) / 2;
  g.OutTextXY(131 + 18 * (n - 1) + offset, 82, t);
}

void DrawTrackStrip(Context& ctx) {
  PlayerState& p = ctx.player;
  const int last = std::min<int>(p.discInfo.lastTrack, kCells);
  if (p.discChanged != 0 || p.currentTrack > kCells) {
    DrawRange(ctx, 1, kCells, colour::kUnlit);
    return;
  }
  if (p.discInfo.firstTrack == 0) p.discInfo.firstTrack = 1;
  if (p.mousePresent != 0) mouse::HideMouse(ctx.machine);
  DrawRange(ctx, p.discInfo.firstTrack, p.currentTrack - 1, colour::kLit);
  DrawTrackNumber(ctx, p.currentTrack, colour::kCurrent);
  DrawRange(ctx, p.currentTrack + 1, last, colour::kLit);
  DrawRange(ctx, last + 1, kCells, colour::kUnlit);
  if (p.mousePresent != 0) mouse::ShowMouse(ctx.machine);
}

void WriteTitleLine(Context& ctx, std::int16_t row, std::string_view text, std::int16_t colour) {
  if (ctx.player.mousePresent != 0) mouse::HideMouse(ctx.machine);
  ctx.runtime.TextColor(colour);
  ctx.runtime.GotoXY(kTitleColumn, row + 10);
  // Always 40 cells, so the line wipes out whatever stood there before.
  std::string s(text);
  if (s.size() > static_cast<std::size_t>(kTitleLineChars)) {
    s.resize(kTitleLineChars - 3);
    s += "...";
  } else {
    s.resize(kTitleLineChars, ' ');
  }
  // The console acts on these bytes instead of painting a cell, which would
  // move or shorten the line; a title read from the catalogue may hold them.
  for (char& c : s)
    if (c == '\a' || c == '\b' || c == '\n' || c == '\r') c = '?';
  ctx.runtime.WriteLn(s);
  if (ctx.player.mousePresent != 0) mouse::ShowMouse(ctx.machine);
}

void DrawTitles(Context& ctx) {
  PlayerState& p = ctx.player;
  platform::Graphics& g = ctx.gfx;
  WriteTitleLine(ctx, 1, p.discTitle, colour::kLit);

  g.SetColor(colour::kLit);
  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  g.SetFillStyle(platform::kSolidFill, colour::kBackground);
  // Screen positions taken back to the panel viewport, which clips them.
  const int left = kTrackTitleLeft - p.panelX;
  const int top = kTrackTitleTop - p.panelY;
  g.Bar(left, top, kTrackTitleRight - p.panelX, kTrackTitleBottom - p.panelY);

  std::string t = TrackTable::HasRow(p.currentTrack) ? p.trackTable[p.currentTrack].title : std::string();
  // Shorten one character a pass, the last one kept becoming a full stop.
  while (t.size() > 1 && g.TextWidth(t) > kTrackTitleMaxWidth) {
    t.pop_back();
    t.back() = '.';
  }
  g.OutTextXY(left, top, t);
}

}  // namespace kestrel::panel
