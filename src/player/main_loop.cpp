/*
 * Runs the panel while it is on screen. Each pass reads the mouse, serves one waiting key and
 * polls the drive, until a button or key gives the loop something to do. A left click is looked up
 * among the track cells, then in a table of hit rectangles; the button is tracked first, and its
 * command is checked against the player state and run after that. Commands and the drive poll
 * share ctx.player, so a command may just change the mode, track or pause flag and leave the next
 * poll to follow it up.
 */
#include "player/main_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "cdaudio/device_request.h"
#include "cdaudio/disc_range.h"
#include "cdaudio/transport.h"
#include "dialogs/about_settings.h"
#include "mixer/sound_card.h"
#include "mouse/mouse_calls.h"
#include "panel/button_tracking.h"
#include "panel/front_panel.h"
#include "panel/palette.h"
#include "panel/track_strip.h"
#include "platform/keyboard/keyboard.h"
#include "player/monitor.h"

namespace kestrel::player {
namespace {

// Bit 1 of pendingAction, which also receives the mouse result, so a ReadMouse value with this bit
// set ends the loop too.
constexpr std::int16_t kEndLoop = 2;
constexpr std::uint8_t kEscKey = 27;
constexpr std::uint8_t kMixerCdVolume = 0x28;
constexpr int kMaxLevel = 15;

// A coordinate range of a hit rectangle: exclusive (a < v < b) or inclusive.
struct Span {
  // Out(7, 50) accepts 8 to 49, while In(8, 68) accepts 8 to 68.
  int low, high;
  bool inclusive;
  constexpr bool Contains(int v) const { return inclusive ? (low <= v && v <= high) : (low < v && v < high); }
};

enum class Command {
  kVolumeDown,
  kVolumeUp,
  kEject,
  kPower,
  kPlay,
  kStop,
  kScan,
  kPause,
  kSettings,
  kRepeat,
  kRev,
  kTrackBack,
  kTrackForward,
  kFf
};

// x and y decide whether a click hits; bx to bevel go unchanged to TrackButtonPress, so the
// tracked button may differ from the hit rectangle.
struct Control {
  Span x, y;
  std::int16_t bx, by, bw, bh, bevel;
  std::string_view label, caption;
  Command command;
};

constexpr Span In(int a, int b) { return {a, b, true}; }
constexpr Span Out(int a, int b) { return {a, b, false}; }

// The panel's controls. The Up button is tracked at x = 582 though its hit
// rectangle begins after 584; no two rectangles overlap.
constexpr std::array<Control, 14> kControls{{
    {Out(536, 576), In(120, 136), 536, 120, 40, 16, 2, "Down", "", Command::kVolumeDown},
    {Out(584, 624), In(120, 136), 582, 120, 40, 16, 2, "Up", "", Command::kVolumeUp},
    {Out(560, 612), In(48, 76), 560, 48, 52, 28, 2, "Eject", "", Command::kEject},
    {Out(7, 50), In(14, 28), 8, 14, 42, 14, 2, "Power", "", Command::kPower},
    {Out(7, 61), In(32, 60), 8, 32, 52, 28, 2, "Play", ">", Command::kPlay},
    {Out(63, 117), In(32, 60), 64, 32, 52, 28, 2, "Stop", "", Command::kStop},
    {Out(7, 61), In(64, 92), 8, 64, 52, 28, 2, "Scan", ">>", Command::kScan},
    {Out(63, 117), In(64, 92), 64, 64, 52, 28, 2, "Pause", "||", Command::kPause},
    {In(8, 68), Out(110, 130), 8, 110, 60, 20, 2, "Settings ", "", Command::kSettings},
    {In(72, 128), Out(110, 130), 72, 110, 56, 20, 2, " Repeat", "", Command::kRepeat},
    {In(216, 268), In(104, 132), 216, 104, 52, 28, 2, "Rev", "<<", Command::kRev},
    {In(272, 324), In(104, 132), 272, 104, 52, 28, 2, "Skip-Rv", "|<", Command::kTrackBack},
    {In(328, 380), In(104, 132), 328, 104, 52, 28, 2, "Skip-FF", ">|", Command::kTrackForward},
    {In(384, 436), In(104, 132), 384, 104, 52, 28, 2, "FF", ">>", Command::kFf},
}};

constexpr int kTrackCells = 22;
constexpr int kCellLeft = 131;
constexpr int kCellPitch = 18;

// Both flags are needed: a closed drive without a disc has discChanged 0 as well, but discPresent
// 0.
bool DiscReady(const PlayerState& p) { return p.discChanged == 0 && p.discPresent == 1; }
// Judges by the status saved at the last position query; the drive itself is not asked here.
bool Playing(const PlayerState& p) { return cdaudio::IsAudioBusy(p.positionStatus); }
bool Scanning(const PlayerState& p) { return p.playMode == play_mode::kScan; }

// Play and Stop stay allowed during a scan because they end it. Repeat needs no disc: the poll
// replaces a repeatTrack that the disc lacks with the current track.
bool Allowed(const PlayerState& p, Command c) {
  switch (c) {
    case Command::kVolumeDown:
    case Command::kVolumeUp:
      return p.soundCardPresent == 1;
    case Command::kEject:
    case Command::kPower:
    case Command::kSettings:
      return true;
    case Command::kPlay:
    case Command::kStop:
    case Command::kScan:
    case Command::kTrackBack:
    case Command::kTrackForward:
      return DiscReady(p);
    case Command::kPause:
    case Command::kRev:
    case Command::kFf:
      return DiscReady(p) && !Scanning(p);
    case Command::kRepeat:
      return !Scanning(p);
  }
  return false;
}

// Takes an int so that 1 - 3 arrives as -2 and becomes 0; narrowed to a byte first, it would be
// 254 and clamp to 15.
std::uint8_t ClampLevel(int level) { return static_cast<std::uint8_t>(std::clamp(level, 0, kMaxLevel)); }

void ShowVolume(Context& ctx) {
  PlayerState& p = ctx.player;
  panel::DrawVolumeBar(ctx, 536, 95, 88, 21, p.cdVolumeLeft);
  // Left level in the high four bits, right in the low four: 12 and 9 give 201 (C9h). Levels above
  // 15 would spill over, hence the clamping in the callers.
  mixer::MixerWrite(ctx, kMixerCdVolume, static_cast<std::uint8_t>(p.cdVolumeLeft * 16 + p.cdVolumeRight));
}

// Only the left level is compared; each level is held within 0..15.
void VolumeDown(Context& ctx) {
  PlayerState& p = ctx.player;
  if (p.cdVolumeLeft >= p.volumeStep) {
    p.cdVolumeLeft = ClampLevel(p.cdVolumeLeft - p.volumeStep);
    p.cdVolumeRight = ClampLevel(p.cdVolumeRight - p.volumeStep);
  }
  ShowVolume(ctx);
}

void VolumeUp(Context& ctx) {
  PlayerState& p = ctx.player;
  if (p.cdVolumeLeft < kMaxLevel) {
    // With step 3, levels 14 and 10 become 15 and 13, so clamping can narrow the balance between
    // the sides.
    p.cdVolumeLeft = ClampLevel(p.cdVolumeLeft + p.volumeStep);
    p.cdVolumeRight = ClampLevel(p.cdVolumeRight + p.volumeStep);
  }
  ShowVolume(ctx);
}

void EjectOrClose(Context& ctx, LoopLocals& locals) {
  PlayerState& p = ctx.player;
  if (p.discChanged == 0) {
    if (Playing(p)) cdaudio::StopAudio(ctx);
    if (Scanning(p)) {
      // A scan left on would make the poll step through the next disc's tracks as soon as it found
      // the drive idle.
      p.playMode = play_mode::kNormal;
      // Drawn here because the poll does not touch this label while discChanged is set.
      DrawScanLabel(ctx, false);
    }
    panel::DrawPlayIndicator(ctx, 0);
    cdaudio::EjectDisc(ctx);
    panel::WriteTitleLine(ctx, 1, "No disk", panel::colour::kLit);
    panel::WriteTitleLine(ctx, 2, "", panel::colour::kLit);
    // Sends the following polls down the waiting path, which watches the door and identifies the
    // next disc.
    p.discChanged = 1;
    p.currentTrack = 0;
  } else if (locals.awaitingReady != 0) {
    // The tray is already closed and the drive is spinning up: the user wants it out.
    locals.awaitingReady = 0;
    // discChanged stays 1, so the poll goes on waiting; with awaitingReady cleared, the next
    // closed tray starts a new time limit.
    cdaudio::EjectDisc(ctx);
  } else {
    // Leaves discChanged at 1: the poll clears it once the disc answers ready or counts as absent.
    cdaudio::CloseTray(ctx);
  }
}

void Play(Context& ctx) {
  PlayerState& p = ctx.player;
  if (Scanning(p)) {
    // Without this the poll would move on to the next track whenever the drive fell idle.
    p.playMode = play_mode::kNormal;
    cdaudio::StopAudio(ctx);
    cdaudio::PlayFromOffset(ctx, 0, 0, 0);
  } else if (p.paused == 1) {
    cdaudio::ResumePlay(ctx);
    p.paused = 0;
  } else {
    cdaudio::PlayFromOffset(ctx, 0, 0, 0);
  }
}

void Stop(Context& ctx) {
  PlayerState& p = ctx.player;
  // Ends repeat as well as scan. In repeat mode the poll would take this stop on the disc's last
  // track for the disc's end and start playing again.
  p.playMode = play_mode::kNormal;
  cdaudio::StopAudio(ctx);
  p.paused = 0;
  cdaudio::SeekTo(ctx, p.trackTable[p.currentTrack].start);
}

void Pause(Context& ctx) {
  PlayerState& p = ctx.player;
  if (Playing(p)) {
    cdaudio::StopAudio(ctx);
    // Makes the poll keep the running time, which it zeroes for an idle drive that is not paused,
    // and stops it from taking this for the disc's end.
    p.paused = 1;
  } else if (p.paused == 1 && (p.trackMinute != 0 || p.trackSecond != 0)) {
    // Only a disc paused here resumes: on a stopped one the press tracking
    // may have read the drive's resting place into the running time.
    cdaudio::ResumePlay(ctx);
    p.paused = 0;
  }
}

void RepeatToggle(Context& ctx) {
  PlayerState& p = ctx.player;
  if (p.playMode == play_mode::kRepeat) {
    p.playMode = play_mode::kNormal;
  } else {
    p.playMode = play_mode::kRepeat;
    // The poll returns to this track whenever the current one moves away from it.
    p.repeatTrack = static_cast<std::uint8_t>(p.currentTrack);
  }
}

// After a track skip outside a scan: play the new track if the disc was
// playing, else only move the pickup there; repeat follows the skip.
void GoToSkippedTrack(Context& ctx) {
  PlayerState& p = ctx.player;
  if (Playing(p)) {
    cdaudio::StopAudio(ctx);
    cdaudio::PlayFromOffset(ctx, 0, 0, 0);
  } else {
    cdaudio::SeekTo(ctx, p.trackTable[p.currentTrack].start);
  }
  // Otherwise the poll would find the two tracks different and jump back to the old one.
  if (p.playMode == play_mode::kRepeat) p.repeatTrack = static_cast<std::uint8_t>(p.currentTrack);
}

void TrackBack(Context& ctx) {
  PlayerState& p = ctx.player;
  const cdaudio::TrackRange tracks = cdaudio::TableTracks(p.discInfo);
  // Wraps at the front: on a disc with tracks 1 to 12, track 1 becomes 0 and then 12.
  --p.currentTrack;
  if (p.currentTrack < tracks.first) p.currentTrack = static_cast<std::int16_t>(tracks.last);
  if (Scanning(p)) {
    cdaudio::ScanTrack(ctx);
  } else {
    GoToSkippedTrack(ctx);
  }
}

void TrackForward(Context& ctx) {
  PlayerState& p = ctx.player;
  const cdaudio::TrackRange tracks = cdaudio::TableTracks(p.discInfo);
  ++p.currentTrack;
  if (p.currentTrack > tracks.last) p.currentTrack = static_cast<std::int16_t>(tracks.first);
  if (Scanning(p)) {
    cdaudio::ScanTrack(ctx);
  } else {
    GoToSkippedTrack(ctx);
  }
}

void Run(Context& ctx, LoopLocals& locals, Command c) {
  PlayerState& p = ctx.player;
  switch (c) {
    case Command::kVolumeDown:
      VolumeDown(ctx);
      break;
    case Command::kVolumeUp:
      VolumeUp(ctx);
      break;
    case Command::kEject:
      EjectOrClose(ctx, locals);
      break;
    case Command::kPower:
      // Takes effect when RunMainLoop next tests pendingAction, after this click is finished.
      locals.pendingAction = kEndLoop;
      break;
    case Command::kPlay:
      Play(ctx);
      break;
    case Command::kStop:
      Stop(ctx);
      break;
    case Command::kScan:
      // In this mode the poll advances to the next track each time the drive falls idle, wrapping
      // after the last.
      p.playMode = play_mode::kScan;
      cdaudio::ScanTrack(ctx);
      break;
    case Command::kPause:
      Pause(ctx);
      break;
    case Command::kSettings:
      dialogs::AboutSettingsDialog(ctx);
      break;
    case Command::kRepeat:
      RepeatToggle(ctx);
      break;
    case Command::kRev:
      cdaudio::SkipBackward(ctx, ctx.settings.ffRewTime);
      break;
    case Command::kTrackBack:
      TrackBack(ctx);
      break;
    case Command::kTrackForward:
      TrackForward(ctx);
      break;
    case Command::kFf:
      cdaudio::SkipForward(ctx, ctx.settings.ffRewTime);
      break;
  }
}

// The caller has checked that the disc has this track; nothing here clamps it.
void SelectTrack(Context& ctx, int track) {
  PlayerState& p = ctx.player;
  cdaudio::StopAudio(ctx);
  p.currentTrack = static_cast<std::int16_t>(track);
  cdaudio::PlayFromOffset(ctx, 0, 0, 0);
}

}  // namespace

void HandleKey(Context& ctx, LoopLocals& locals) {
  const std::uint8_t key = ctx.runtime.ReadKey();
  if (key == kEscKey) {
    // Replaces the mouse result, so a click read in the same pass is dropped. The drive is still
    // polled once before the loop ends.
    locals.pendingAction = kEndLoop;
    return;
  }
  if (key != 0) return;
  // A zero announces an extended key whose scan code comes with a second read. It is read for
  // every such key, or it would be taken for an ordinary key on the next pass.
  if (ctx.runtime.ReadKey() != platform::scan::kAltR) return;
  // Repaints the whole panel with its colours.
  panel::SetPanelColours(ctx);
  panel::FadeIn(ctx);
  panel::DrawFrontPanel(ctx);
  if (ctx.player.discChanged != 0) {
    // The repaint wiped "No disk"; the monitor writes it again on its next pass.
    locals.noDiskShown = 0;
    return;
  }
  if (ctx.player.discPresent != 0) {
    panel::DrawTitles(ctx);
  } else {
    // A closed drive with no disc: its titles belong to the disc taken out.
    panel::WriteTitleLine(ctx, 1, "No disk", panel::colour::kLit);
    panel::WriteTitleLine(ctx, 2, "", panel::colour::kLit);
  }
}

void HandleClick(Context& ctx, LoopLocals& locals) {
  const PlayerState& p = ctx.player;
  const int px = p.mouseX;
  const int py = p.mouseY;
  // A click in this row that misses the cells must go on to the table, since Scan and Pause reach
  // down into it: (30, 85) is left of the cells and hits Scan.
  if (82 < py && py < 96) {
    for (int i = 1; i <= kTrackCells; ++i) {
      const int left = kCellLeft + kCellPitch * (i - 1);
      // Both edges are excluded: cell 1 takes x from 132 to 148, cell 2 from 150, and 149 belongs
      // to neither.
      if (left < px && px < left + kCellPitch) {
        const bool released = panel::TrackButtonPress(ctx, static_cast<std::int16_t>(left), 82, 16, 14, 1, "", "");
        // Cells the disc does not have animate only.
        if (released && p.discChanged == 0 && cdaudio::TableTracks(p.discInfo).Contains(i)) SelectTrack(ctx, i);
        return;
      }
    }
  }
  for (const Control& c : kControls) {
    if (!c.x.Contains(px) || !c.y.Contains(py)) continue;
    const bool released = panel::TrackButtonPress(ctx, c.bx, c.by, c.bw, c.bh, c.bevel, c.label, c.caption);
    // Checked after tracking, against the state at that moment; a button that is not allowed still
    // animates.
    if (released && Allowed(ctx.player, c.command)) Run(ctx, locals, c.command);
    return;
  }
}

void RunMainLoop(Context& ctx) {
  PlayerState& p = ctx.player;
  LoopLocals locals;
  ctx.gfx.SetColor(panel::colour::kLit);
  panel::DrawTitles(ctx);
  // Without a mouse the loop never starts, so neither keys nor the drive are served.
  if (p.mousePresent == 0) return;
  for (;;) {
    if ((locals.pendingAction & 2) != 0) return;
    do {
      // Overwrites pendingAction on every pass, so the key must be handled after it or an Esc
      // would be lost.
      locals.pendingAction = static_cast<std::int16_t>(mouse::ReadMouse(ctx.machine, p.mouseX, p.mouseY));
      if (ctx.runtime.KeyPressed()) HandleKey(ctx, locals);
      PollDrive(ctx, locals);
    } while (locals.pendingAction == 0);
    // A value of 2 goes back to the top and ends the loop; with 3 the click is handled first and
    // the loop ends afterwards.
    if ((locals.pendingAction & 1) == 0) continue;
    // From screen to panel coordinates, in place and once per click; the next ReadMouse is handed
    // the same two fields.
    p.mouseY = static_cast<std::int16_t>(p.mouseY - p.panelY);
    p.mouseX = static_cast<std::int16_t>(p.mouseX - p.panelX);
    HandleClick(ctx, locals);
  }
}

}  // namespace kestrel::player
