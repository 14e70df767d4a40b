/*
 * Holds control from the press of a button until release, redrawing it as the pointer leaves and
 * re-enters. The result tells whether the release happened over the button. While waiting it keeps
 * the readout running, if the player state allows it.
 */
#include "panel/button_tracking.h"

#include <string>

#include "cdaudio/device_request.h"
#include "cdaudio/queries.h"
#include "mouse/mouse_calls.h"
#include "panel/readout.h"
#include "panel/widgets.h"

namespace kestrel::panel {
namespace {

constexpr std::uint8_t kPressed = 0;
constexpr std::uint8_t kRaised = 1;

}  // namespace

bool TrackButtonPress(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                      std::int16_t bevel, std::string_view label, std::string_view caption) {
  // Copied on entry: the caller may hand texts it changes while the button is held.
  const std::string ownLabel = CutText(std::string(label));
  const std::string ownCaption = CutText(std::string(caption));
  PlayerState& p = ctx.player;
  // Starts as true because the caller has already found the pointer over the button. If the mouse
  // is released before the first read, the loop is skipped and the press counts.
  bool inside = true;
  DrawButton(ctx, x, y, width, height, bevel, kPressed, ownLabel, ownCaption);
  std::int16_t px = 0;
  std::int16_t py = 0;
  std::uint16_t buttons = mouse::ReadMouse(ctx.machine, px, py);
  while (buttons != 0) {
    // This loop blocks the caller, so the position is polled here to keep the time display moving
    // during a long press.
    if (p.liveReadout == 1 && p.discChanged == 0 && p.discPresent == 1) {
      const std::uint16_t s = cdaudio::ReadPosition(ctx, p.positionTrack, p.trackMinute, p.trackSecond, p.trackFrame,
                                                    p.discMinute, p.discSecond, p.discFrame);
      if (cdaudio::IsAudioBusy(s)) RefreshReadout(ctx);
    }
    // The read that reports the release also brings its position, so the test below still runs
    // once for it and decides the result.
    buttons = mouse::ReadMouse(ctx.machine, px, py);
    px = static_cast<std::int16_t>(px - p.panelX);
    py = static_cast<std::int16_t>(py - p.panelY);
    // Exclusive on all four edges: a pointer on the outline counts as outside.
    const bool over = x < px && px < x + width && y < py && py < y + height;
    // Redrawn just on a crossing, not on each poll, which would flicker.
    if (over != inside) {
      DrawButton(ctx, x, y, width, height, bevel, over ? kPressed : kRaised, ownLabel, ownCaption);
      inside = over;
    }
  }
  DrawButton(ctx, x, y, width, height, bevel, kRaised, ownLabel, ownCaption);
  return inside;
}

}  // namespace kestrel::panel
