#include "player/monitor.h"

#include <cstdint>
#include <string_view>

#include "cdaudio/device_request.h"
#include "cdaudio/disc_range.h"
#include "cdaudio/identify.h"
#include "cdaudio/queries.h"
#include "cdaudio/transport.h"
#include "panel/front_panel.h"
#include "panel/palette.h"
#include "panel/readout.h"
#include "panel/track_strip.h"

namespace kestrel::player {
namespace {

constexpr std::int16_t kLit = panel::colour::kLit;
constexpr std::int16_t kUnlit = panel::colour::kUnlit;
constexpr int kLabelFontSize = 4;

void SelectLabelFont(Context& ctx) { ctx.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, kLabelFontSize); }

void DrawLabel(Context& ctx, int y, std::string_view text, bool lit) {
  SelectLabelFont(ctx);
  ctx.gfx.SetColor(lit ? kLit : kUnlit);
  ctx.gfx.OutTextXY(470, y, text);
}

// Keeps the current track on a row of the disc: a position before the first
// track reads as the track before it.
void KeepCurrentTrackOnDisc(PlayerState& p) {
  if (p.currentTrack == 0) p.currentTrack = 1;
  const cdaudio::TrackRange tracks = cdaudio::TableTracks(p.discInfo);
  if (!tracks.Empty()) p.currentTrack = static_cast<std::int16_t>(tracks.Clamp(p.currentTrack));
}

void FinishIdentification(Context& ctx, LoopLocals& locals) {
  PlayerState& p = ctx.player;
  locals.awaitingReady = 0;
  p.discChanged = 0;
  p.discPresent = 1;
  locals.noDiskShown = 0;
  // Refreshes discInfo for the new disc before it is identified.
  cdaudio::ReadDriveStatus(ctx);
  cdaudio::IdentifyDisc(ctx);
  p.currentTrack = 1;
  KeepCurrentTrackOnDisc(p);
  panel::DrawTrackStrip(ctx);
  panel::DrawTitles(ctx);
}

void CountDiscAbsent(Context& ctx, LoopLocals& locals) {
  locals.awaitingReady = 0;
  ctx.player.discChanged = 0;
  ctx.player.discPresent = 0;
}

// Tray open, or a disc to be identified again.
void PollWaiting(Context& ctx, LoopLocals& locals) {
  panel::DrawTrackStrip(ctx);
  const std::uint16_t s = cdaudio::ReadDriveStatus(ctx);
  const bool noDisc = (s & cdaudio::device_status::kNoDisc) != 0;
  if (locals.noDiskShown == 0 && noDisc) {
    panel::WriteTitleLine(ctx, 1, "No disk", kLit);
    panel::WriteTitleLine(ctx, 2, "", kLit);
    locals.noDiskShown = 1;
  }
  if ((s & cdaudio::device_status::kDoorOpen) != 0) {
    locals.awaitingReady = 0;
  } else if (noDisc) {
    CountDiscAbsent(ctx, locals);
  } else {
    // A disc behind a closed tray: one readiness question per pass, so the
    // panel keeps answering while the drive spins up.
    const std::int64_t now = ctx.runtime.clock().NowMs();
    if (locals.awaitingReady == 0) {
      locals.awaitingReady = 1;
      locals.readyWaitStartMs = now;
    }
    if (cdaudio::ReadDiscInfo(ctx) == cdaudio::status::kReady) {
      FinishIdentification(ctx, locals);
    } else if (now - locals.readyWaitStartMs >= kReadyWaitLimitMs) {
      CountDiscAbsent(ctx, locals);
    }
  }
  panel::DrawEmptyReadout(ctx);
}

void PollLoaded(Context& ctx, LoopLocals& locals) {
  PlayerState& p = ctx.player;
  const std::uint16_t s = cdaudio::ReadDriveStatus(ctx);
  if ((s & cdaudio::device_status::kDoorOpen) != 0) {
    p.discChanged = 1;
    p.discPresent = 0;
    if (p.playMode == play_mode::kScan) {
      p.playMode = play_mode::kNormal;
      DrawScanLabel(ctx, false);
    }
    panel::DrawPlayIndicator(ctx, 0);
    p.currentTrack = 0;
    return;
  }
  if (p.discPresent == 0) return;

  p.previousPositionStatus = p.positionStatus;
  p.positionStatus = cdaudio::ReadPosition(ctx, p.positionTrack, p.trackMinute, p.trackSecond, p.trackFrame,
                                           p.discMinute, p.discSecond, p.discFrame);
  const bool playing = cdaudio::IsAudioBusy(p.positionStatus);
  const bool wasPlaying = cdaudio::IsAudioBusy(p.previousPositionStatus);
  // A drive that plays holds no pause: a track picked or skipped to while
  // paused plays afresh, and its end is the disc's end.
  if (playing) p.paused = 0;
  if (!playing && p.paused == 0) {
    p.trackMinute = 0;
    p.trackSecond = 0;
    p.trackFrame = 0;
  }
  if (playing && p.currentTrack != p.positionTrack) p.currentTrack = p.positionTrack;
  panel::DrawPlayIndicator(ctx, playing ? 1 : 0);
  KeepCurrentTrackOnDisc(p);
  if (locals.lastShownTrack != p.currentTrack) {
    locals.lastShownTrack = p.currentTrack;
    panel::DrawTitles(ctx);
    panel::DrawTrackStrip(ctx);
  }

  DrawScanLabel(ctx, p.playMode == play_mode::kScan);

  const bool repeating = p.playMode == play_mode::kRepeat;
  if (repeating) {
    if (!cdaudio::TableTracks(p.discInfo).Contains(p.repeatTrack)) {
      // Repeat switched on with no track current, or a track the new disc lacks.
      p.repeatTrack = static_cast<std::uint8_t>(p.currentTrack);
    } else if (p.repeatTrack != p.currentTrack) {
      p.currentTrack = p.repeatTrack;
      cdaudio::StopAudio(ctx);
      cdaudio::PlayFromOffset(ctx, 0, 0, 0);
      // Gives the drive time to start before the next position query.
      ctx.runtime.Delay(1000);
    }
  }
  DrawRepeatLabel(ctx, repeating);

  // The disc's end: the drive stopped by itself, not by a Pause.
  if (repeating && !playing && wasPlaying && p.paused == 0 && p.repeatTrack == p.discInfo.lastTrack) {
    cdaudio::PlayFromOffset(ctx, 0, 0, 0);
  }

  if (p.playMode == play_mode::kScan && !playing) {
    const cdaudio::TrackRange tracks = cdaudio::TableTracks(p.discInfo);
    ++p.currentTrack;
    if (p.currentTrack > tracks.last) p.currentTrack = static_cast<std::int16_t>(tracks.first);
    cdaudio::ScanTrack(ctx);
  }

  panel::RefreshReadout(ctx);
}

}  // namespace

void DrawScanLabel(Context& ctx, bool lit) { DrawLabel(ctx, 48, "Scan", lit); }
void DrawRepeatLabel(Context& ctx, bool lit) { DrawLabel(ctx, 60, "Repeat", lit); }

void PollDrive(Context& ctx, LoopLocals& locals) {
  if (ctx.player.discChanged != 0) {
    PollWaiting(ctx, locals);
  } else {
    PollLoaded(ctx, locals);
  }
}

}  // namespace kestrel::player
