/*
 * Places the time display's fields and fills them, either with zeros or from the player state.
 * Both drawing functions first measure the labels to find the columns, then select the lit colour
 * and draw numbers and colons. They do not query the drive: TrackButtonPress, for one, reads the
 * position into the state before it calls RefreshReadout.
 */
#include "panel/readout.h"

#include <cstdint>

#include "panel/palette.h"
#include "panel/segment_readout.h"

namespace kestrel::panel {
namespace {

constexpr std::int16_t kLit = colour::kLit;
constexpr std::int16_t kReadoutY = 50;
constexpr int kLabelFontSize = 4;

// Left edges of the readout's fields, measured from their labels.
struct ReadoutColumns {
  std::int16_t track, elapsedMinutes, elapsedSeconds, elapsedColon, lengthMinutes, lengthSeconds, lengthColon;
};

// Selects the label font as a side effect, since the widths would be wrong under another one.
ReadoutColumns MeasureReadout(Context& ctx) {
  ctx.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, kLabelFontSize);
  const int track = ctx.gfx.TextWidth("Track");
  const int time = ctx.gfx.TextWidth("Time");
  const int trackTime = ctx.gfx.TextWidth("Track time");
  auto at = [](int v) { return static_cast<std::int16_t>(v); };
  // Each offset is the label's left edge plus a gap: "Time" stands at 206, so its minutes start 6
  // pixels after its end, at 212. Seconds follow 38 pixels later, past two digit cells and the
  // colon.
  return {at(track + 138),     at(time + 212),      at(time + 250),     at(time + 244),
          at(trackTime + 312), at(trackTime + 350), at(trackTime + 344)};
}

}  // namespace

void DrawEmptyReadout(Context& ctx) {
  const ReadoutColumns c = MeasureReadout(ctx);
  // DrawReadoutColon has no colour parameter for lit dots and uses the current one, so this must
  // be set first.
  ctx.gfx.SetColor(kLit);
  DrawSegmentNumber(ctx, c.track, kReadoutY, 0, kLit, 1);
  DrawSegmentNumber(ctx, c.elapsedMinutes, kReadoutY, 0, kLit, 0);
  DrawSegmentNumber(ctx, c.elapsedSeconds, kReadoutY, 0, kLit, 1);
  DrawSegmentNumber(ctx, c.lengthMinutes, kReadoutY, 0, kLit, 0);
  DrawSegmentNumber(ctx, c.lengthSeconds, kReadoutY, 0, kLit, 1);
  DrawReadoutColon(ctx, c.elapsedColon, kReadoutY, 1);
  DrawReadoutColon(ctx, c.lengthColon, kReadoutY, 1);
}

void RefreshReadout(Context& ctx) {
  const PlayerState& p = ctx.player;
  const ReadoutColumns c = MeasureReadout(ctx);
  // The current track indexes the table directly, without a range check, so it must be a valid
  // row.
  const TrackRecord& row = p.trackTable[p.currentTrack];
  ctx.gfx.SetColor(kLit);
  DrawSegmentNumber(ctx, c.track, kReadoutY, p.currentTrack, kLit, 1);
  DrawSegmentNumber(ctx, c.elapsedMinutes, kReadoutY, p.trackMinute, kLit, 0);
  DrawSegmentNumber(ctx, c.elapsedSeconds, kReadoutY, p.trackSecond, kLit, 1);
  DrawSegmentNumber(ctx, c.lengthMinutes, kReadoutY, row.lengthMinutes, kLit, 0);
  DrawSegmentNumber(ctx, c.lengthSeconds, kReadoutY, row.lengthSeconds, kLit, 1);
  // The running time's colon blinks once a second.
  DrawReadoutColon(ctx, c.elapsedColon, kReadoutY, p.trackFrame <= 36 ? 1 : 0);
  DrawReadoutColon(ctx, c.lengthColon, kReadoutY, 1);
}

}  // namespace kestrel::panel
