#include "cdaudio/identify.h"

#include "cdaudio/disc_range.h"
#include "cdaudio/drive_titles.h"
#include "cdaudio/hex_text.h"
#include "cdaudio/queries.h"
#include "cdaudio/redbook.h"
#include "config/catalogue.h"

namespace kestrel::cdaudio {

namespace {

// The distance from one address to a later one, component by component.
void StoreLength(TrackRecord& row, RedBookAddress end) {
  row.lengthMinutes = static_cast<std::int16_t>(RedBookMinute(end) - RedBookMinute(row.start));
  row.lengthSeconds = static_cast<std::int16_t>(RedBookSecond(end) - RedBookSecond(row.start));
  row.lengthFrames = static_cast<std::int16_t>(RedBookFrame(end) - RedBookFrame(row.start));
  NormalizeMsf(row.lengthMinutes, row.lengthSeconds, row.lengthFrames);
}

}  // namespace

bool IdentifyDisc(Context& ctx) {
  PlayerState& player = ctx.player;
  const DiscInfo& info = player.discInfo;
  // Built from the disc-info answer alone, before any track start is read.
  player.discId = HexByte(info.lastTrack) + Hex24(info.leadOut);

  const TrackRange range = TableTracks(info);
  for (int i = range.first; i <= range.last; ++i) {
    player.trackTable[i].start = ReadTrackStart(ctx, static_cast<std::uint8_t>(i));
  }
  for (int i = range.first; i < range.last; ++i) {
    StoreLength(player.trackTable[i], player.trackTable[i + 1].start);
  }
  if (!range.Empty()) {
    // A disc that runs past the table measures its last row to the next
    // track's start as the drive reports it, not to the lead-out.
    const RedBookAddress end =
        range.last < info.lastTrack ? ReadTrackStart(ctx, static_cast<std::uint8_t>(range.last + 1)) : info.leadOut;
    StoreLength(player.trackTable[range.last], end);
  }

  TellDriveTitles(ctx, config::LookUpCatalogue(ctx));
  return !range.Empty();
}

}  // namespace kestrel::cdaudio
