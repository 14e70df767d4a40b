/*
 * Draws the panel's push buttons and its raised, sunken and titled frames into ctx.gfx. Nothing is
 * remembered between calls: whether a button looks up or down comes in with each call, and
 * DrawButton erases the opposite look itself. A button is built from the outside in, as outline,
 * bevel, then texts and symbol, with the mouse pointer hidden meanwhile; the frames leave the
 * pointer alone. Each of the four public functions puts the drawing colour back, but a text style
 * selected on the way stays in force.
 */
#include "panel/widgets.h"

#include "mouse/mouse_calls.h"
#include "panel/palette.h"

namespace kestrel::panel {
namespace {

constexpr int kLabelSize = 4;
constexpr int kCaptionSize = 6;

void SelectSmallFont(platform::Graphics& g, int size) {
  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, size);
}

// The four transport labels carry a drawn symbol at the panel's fixed places,
// whatever button they are drawn on; `shift` is 0 (base) or 1 (pressed look).
void DrawSymbol(platform::Graphics& g, std::string_view label, int shift) {
  // The shift enters through MoveTo alone; the relative strokes follow from there, so the whole
  // symbol moves one pixel right and down.
  const int s = shift;
  if (label == "Play") {
    g.MoveTo(48 + s, 45 + s);
    g.LineRel(0, 10);
  } else if (label == "Stop") {
    g.MoveTo(100 + s, 46 + s);
    g.LineRel(10, 0);
    g.LineRel(0, 10);
    g.LineRel(-10, 0);
    g.LineRel(0, -10);
  } else if (label == "Scan") {
    g.MoveTo(40 + s, 77 + s);
    g.LineRel(0, 10);
  } else if (label == "Eject") {
    // With shift 0 the strokes climb from (592, 66) to (598, 60) and fall to (604, 66), above two
    // 12-pixel bars on rows 67 and 70.
    g.MoveTo(592 + s, 66 + s);
    g.LineRel(6, -6);
    g.LineRel(6, 6);
    g.MoveTo(592 + s, 67 + s);
    g.LineRel(12, 0);
    g.MoveTo(592 + s, 70 + s);
    g.LineRel(12, 0);
  }
}

void HideMouseIfPresent(Context& ctx) {
  if (ctx.player.mousePresent != 0) mouse::HideMouse(ctx.machine);
}

void ShowMouseIfPresent(Context& ctx) {
  if (ctx.player.mousePresent != 0) mouse::ShowMouse(ctx.machine);
}

}  // namespace

void DrawButton(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                std::int16_t bevel, std::uint8_t raised, std::string_view label, std::string_view caption) {
  platform::Graphics& g = ctx.gfx;
  const int w = width;
  const int h = height;
  const int b = bevel;
  const int saved = g.GetColor();

  // Must come before the measuring below, which depends on the selected font; the caption is later
  // drawn in this same size.
  SelectSmallFont(g, kCaptionSize);
  // Sets the caption against the inside of the right bevel: x 100, w 60, b 2 and a 20-pixel
  // caption give 137, so it ends one column short of the bevel's columns 158 and 159.
  const int cx = x + w - g.TextWidth(caption) - b - 1;
  const int cy = y + h - g.TextHeight(caption) - b - 3;

  // Paired with the show near the end; a return added in between would leave the pointer hidden.
  HideMouseIfPresent(ctx);

  g.SetColor(colour::kOutline);
  g.MoveTo(x - 1, y - 1);
  g.LineRel(w + 1, 0);
  g.LineRel(0, h + 1);
  g.LineRel(-w - 1, 0);
  g.LineRel(0, -h - 1);
  // Rounded corners against the background.
  g.PutPixel(x - 1, y - 1, colour::kBackground);
  g.PutPixel(x + w, y - 1, colour::kBackground);
  g.PutPixel(x + w, y + h, colour::kBackground);
  g.PutPixel(x - 1, y + h, colour::kBackground);

  const int upper = raised != 0 ? colour::kLightEdge : colour::kDarkEdge;
  const int lower = raised != 0 ? colour::kDarkEdge : colour::kLightEdge;
  // Each pass draws one ring, a pixel further in. The lower colour is drawn last and takes the
  // bottom-left and top-right corner pixels, which makes the corners look mitred.
  for (int i = 0; i < b; ++i) {
    g.SetColor(upper);
    g.Line(x + i, y + i, x + w - 2 - i, y + i);
    g.Line(x + i, y + 1 + i, x + i, y + h - 1 - i);
    g.SetColor(lower);
    g.Line(x + i, y + h - 1 - i, x + w - 1 - i, y + h - 1 - i);
    g.Line(x + w - 1 - i, y + i, x + w - 1 - i, y + h - 1 - i);
  }

  // Each text is drawn twice: the colour-0 copy one pixel away erases the
  // visible copy of the other state, so a button changes look in place.
  if (raised != 0) {
    // Erasing comes before drawing because the two copies overlap; the other order would cut holes
    // in the new text. The face itself is not filled, so this removes only the same label and
    // caption at the same place.
    g.SetColor(colour::kBackground);
    DrawSymbol(g, label, 1);
    g.OutTextXY(cx + 1, cy + 1, caption);
    g.SetColor(colour::kLightText);
    g.OutTextXY(cx, cy, caption);
    SelectSmallFont(g, kLabelSize);
    g.SetColor(colour::kBackground);
    g.OutTextXY(x + b + 4, y + b + 1, label);
    g.SetColor(colour::kLightText);
    g.OutTextXY(x + b + 3, y + b, label);
    DrawSymbol(g, label, 0);
    // A brighter glint over the bevel's top-left corner; the pressed look has its own at the
    // bottom right.
    g.Line(x, y, x, y + 2);
    g.Line(x, y, x + 1, y);
  } else {
    g.SetColor(colour::kBackground);
    DrawSymbol(g, label, 0);
    g.OutTextXY(cx, cy, caption);
    g.SetColor(colour::kPressedText);
    g.OutTextXY(cx + 1, cy + 1, caption);
    SelectSmallFont(g, kLabelSize);
    g.SetColor(colour::kBackground);
    g.OutTextXY(x + b + 3, y + b, label);
    g.SetColor(colour::kPressedText);
    g.OutTextXY(x + b + 4, y + b + 1, label);
    DrawSymbol(g, label, 1);
    g.SetColor(colour::kLightText);
    g.Line(x + w - 1, y + h - 1, x + w - 1, y + h - 3);
    g.Line(x + w - 1, y + h - 1, x + w - 2, y + h - 1);
  }

  ShowMouseIfPresent(ctx);
  g.SetColor(saved);
}

void DrawRaisedFrame(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::int16_t depth) {
  platform::Graphics& g = ctx.gfx;
  const int w = width;
  const int h = height;
  const int saved = g.GetColor();
  g.SetColor(colour::kLightEdge);
  g.Line(x, y, x + w - 2, y);
  g.Line(x, y + 1, x, y + h - 1);
  g.SetColor(colour::kDarkEdge);
  // Only the dark edges grow with depth, inwards from the right and the bottom. The first bottom
  // line lies on row y + h, so the frame spans h + 1 rows.
  for (int i = 0; i < depth; ++i) {
    g.Line(x + i, y + h - i, x + w - 1 - i, y + h - i);
    g.Line(x + w - 1 - i, y + i, x + w - 1 - i, y + h - 1 - i);
  }
  g.SetColor(colour::kLightText);
  g.Line(x, y, x, y + 3);
  g.Line(x, y, x + 2, y);
  g.SetColor(saved);
}

void DrawSunkenFrame(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::int16_t depth) {
  platform::Graphics& g = ctx.gfx;
  const int w = width;
  const int h = height;
  const int saved = g.GetColor();
  g.SetColor(colour::kDarkEdge);
  g.Line(x, y, x + w - 2, y);
  g.Line(x, y + 1, x, y + h - 1);
  // One light edge only, set in by depth - 1.
  const int i = depth - 1;
  // Depth 3 puts the light lines on row y + h - 2 and column x + w - 3; depth 1 puts them on row y
  // + h and column x + w - 1.
  g.SetColor(colour::kLightEdge);
  g.Line(x + i, y + h - i, x + w - 1 - i, y + h - i);
  g.Line(x + w - 1 - i, y + i, x + w - 1 - i, y + h - 1 - i);
  g.SetColor(saved);
}

void DrawTitledFrame(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::string_view title) {
  platform::Graphics& g = ctx.gfx;
  const int w = width;
  const int h = height;
  const int saved = g.GetColor();
  SelectSmallFont(g, kLabelSize);
  const int t = g.TextWidth(title);

  // The etched rectangle, open in its top edge where the title sits.
  g.SetColor(colour::kOutline);
  g.MoveTo(x + 4, y);
  g.LineRel(-4, 0);
  g.LineRel(0, h);
  g.LineRel(w, 0);
  g.LineRel(0, -h);
  // Ends at x + t + 11, leaving a gap from x + 4 for the title at x + 9. With w 200 and t 40 the
  // stroke runs 149 pixels back from x + 200 to x + 51.
  g.LineRel(-(w - t - 11), 0);
  g.SetColor(colour::kLightEdge);
  g.MoveTo(x + 5, y + 1);
  g.LineRel(-4, 0);
  g.LineRel(0, h);
  g.LineRel(w, 0);
  g.LineRel(0, -h);
  // One pixel longer than the outline's stroke, because this copy starts one column further right;
  // both end at x + t + 11.
  g.LineRel(-(w - t - 10), 0);

  g.SetColor(colour::kLightText);
  g.OutTextXY(x + 9, y - 6, title);
  g.SetColor(saved);
}

}  // namespace kestrel::panel
