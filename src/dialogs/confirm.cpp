/*
 * Shows a modal box over the panel and waits until the user settles on one of its two buttons. It
 * saves the pixels beneath, paints frame, texts and buttons, then polls the mouse and hands a
 * press to TrackButtonPress, which decides whether it counts. On leaving, the saved pixels go
 * back. Live readout updates are suspended meanwhile through a field of the shared player state,
 * so saving and restoring that field must stay paired.
 */
#include "dialogs/confirm.h"

#include <algorithm>
#include <new>
#include <vector>

#include "mouse/mouse_calls.h"
#include "panel/button_tracking.h"
#include "panel/widgets.h"
#include "platform/runtime/text_file.h"

namespace kestrel::dialogs {

namespace {

// Code location reported when the save buffer cannot be had.
constexpr std::uint32_t kSaveBufferLocation = 0x00060012;
constexpr int kHeight = 96;
// Cancel's outline ends 122 pixels in; the inner frame runs 4 pixels inside
// the box, and a few pixels more keep the two apart.
constexpr int kMinWidth = 80 + 42 + 8;

}  // namespace

bool ConfirmDialog(Context& ctx, std::int16_t x, std::int16_t y, std::string_view title, std::string_view message) {
  platform::Graphics& g = ctx.gfx;
  platform::Machine& m = ctx.machine;
  // TrackButtonPress refreshes the readout during a held press when this is 1; at 0 it cannot draw
  // over the box.
  const std::uint8_t savedLiveReadout = ctx.player.liveReadout;
  ctx.player.liveReadout = 0;
  bool result = false;

  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  // Measured after SetTextStyle, since the width depends on the selected font. A 100 pixel message
  // gives a box 164 wide; one of 66 pixels or less gets the minimum of 130.
  const int messageWidth = g.TextWidth(message);
  // A short message must not leave the buttons outside the box and its saved area.
  const int w = std::max(messageWidth + 64, kMinWidth);
  const int h = kHeight;

  // The saved area reaches one pixel beyond the box on each side. GetImage, Bar and PutImage must
  // share this rectangle, or traces of the box stay behind.
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(g.ImageSize(x - 1, y - 1, x + w + 1, y + h + 1));
  } catch (const std::bad_alloc&) {
    ctx.runtime.RunError(platform::dos_error::kOutOfMemory, kSaveBufferLocation);
  }
  // Hidden before the capture, otherwise the pointer's image would be saved with the background
  // and come back with it.
  mouse::HideMouse(m);
  g.GetImage(x - 1, y - 1, x + w + 1, y + h + 1, buffer);

  g.SetFillStyle(platform::kSolidFill, 0);
  g.Bar(x - 1, y - 1, x + w + 1, y + h + 1);
  panel::DrawRaisedFrame(ctx, x, y, static_cast<std::int16_t>(w + 1), static_cast<std::int16_t>(h), 1);
  panel::DrawTitledFrame(ctx, static_cast<std::int16_t>(x + 2), static_cast<std::int16_t>(y + 2),
                         static_cast<std::int16_t>(w - 6), static_cast<std::int16_t>(h - 6), "");

  g.SetColor(6);
  g.MoveTo(x, y);
  g.LineRel(w, 0);
  g.LineRel(0, h);
  g.LineRel(-w, 0);
  g.LineRel(0, -h);
  g.MoveTo(x + 4, y + 15);
  g.LineRel(w - 8, 0);
  g.SetColor(8);
  g.MoveTo(x + 4, y + 16);
  g.LineRel(w - 8, 0);

  g.SetColor(7);
  g.OutTextXY(x + (w - g.TextWidth(title)) / 2, y + 3, title);
  // Centred: 32 pixels in whenever the width follows the message.
  g.OutTextXY(x + (w - messageWidth) / 2, y + 32, message);

  panel::DrawButton(ctx, static_cast<std::int16_t>(x + 16), static_cast<std::int16_t>(y + 64), 42, 18, 2, 1, "OK", "");
  panel::DrawButton(ctx, static_cast<std::int16_t>(x + 80), static_cast<std::int16_t>(y + 64), 42, 18, 2, 1, "Cancel",
                    "");

  // The driver takes screen coordinates while drawing is relative to the panel, hence the added
  // origin. The pointer lands 12 pixels into Cancel and 6 down, so a click without moving
  // declines.
  mouse::MoveMouse(m, static_cast<std::int16_t>(x + 92 + ctx.player.panelX),
                   static_cast<std::int16_t>(y + 70 + ctx.player.panelY));
  mouse::ShowMouse(m);

  for (;;) {
    const std::uint16_t buttons = mouse::ReadMouse(m, ctx.player.mouseX, ctx.player.mouseY);
    ctx.player.mouseX = static_cast<std::int16_t>(ctx.player.mouseX - ctx.player.panelX);
    ctx.player.mouseY = static_cast<std::int16_t>(ctx.player.mouseY - ctx.player.panelY);
    const int mx = ctx.player.mouseX;
    const int my = ctx.player.mouseY;
    // The left button must be down alone; a value of 3, left and right together, is ignored.
    if (buttons != 1 || !(y + 64 < my && my < y + 82)) continue;
    if (x + 16 < mx && mx < x + 58) {
      // A press released outside the button returns false, and the loop goes on waiting.
      if (panel::TrackButtonPress(ctx, static_cast<std::int16_t>(x + 16), static_cast<std::int16_t>(y + 64), 42, 18, 2,
                                  "OK", "")) {
        result = true;
        break;
      }
    } else if (x + 80 < mx && mx < x + 122) {
      if (panel::TrackButtonPress(ctx, static_cast<std::int16_t>(x + 80), static_cast<std::int16_t>(y + 64), 42, 18, 2,
                                  "Cancel", "")) {
        break;
      }
    }
  }

  mouse::HideMouse(m);
  g.PutImage(x - 1, y - 1, buffer, platform::kCopyPut);
  buffer.clear();
  buffer.shrink_to_fit();
  mouse::ShowMouse(m);

  ctx.player.liveReadout = savedLiveReadout;
  return result;
}

}  // namespace kestrel::dialogs
