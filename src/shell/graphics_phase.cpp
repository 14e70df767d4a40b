#include "shell/graphics_phase.h"

#include <array>
#include <string_view>

#include "cdaudio/identify.h"
#include "cdaudio/queries.h"
#include "cdaudio/transport.h"
#include "mouse/mouse_calls.h"
#include "panel/front_panel.h"
#include "panel/palette.h"
#include "platform/os/event_pump.h"
#include "player/main_loop.h"
#include "shell/program.h"

namespace kestrel::shell {
namespace {

constexpr std::array<std::string_view, 6> kClosingLines{
    "(C) 2026 The Kestrel project. Free software (GPL 3 or later), no warranty.",
    "Please send fault reports and suggestions by e-mail to:",
    "  kestrel@example.org",
    "  kestrel-bugs@example.org",
    "  https://kestrel.example.org/",
    "  ftp://ftp.example.org/pub/kestrel/",
};

void ArmQuit(Context& ctx, bool armed) {
  if (platform::EventPump* pump = ctx.runtime.pump()) pump->ArmQuit(armed);
}

// Looks at the drive once, so the panel opens with the disc's state.
void LookAtDrive(Context& ctx) {
  PlayerState& p = ctx.player;
  const std::uint16_t s = cdaudio::ReadDriveStatus(ctx);
  if ((s & cdaudio::device_status::kDoorOpen) != 0) {
    p.discChanged = 1;
    cdaudio::EjectDisc(ctx);
  } else if ((s & cdaudio::device_status::kNoDisc) != 0) {
    p.discPresent = 0;
  } else {
    p.discPresent = 1;
    if (cdaudio::IdentifyDisc(ctx)) {
      p.positionStatus = cdaudio::ReadPosition(ctx, p.currentTrack, p.trackMinute, p.trackSecond, p.trackFrame,
                                               p.discMinute, p.discSecond, p.discFrame);
      p.previousPositionStatus = p.positionStatus;
    }
  }
}

}  // namespace

void OpenPanel(Context& ctx) {
  PlayerState& p = ctx.player;
  p.discChanged = 0;
  p.discPresent = 0;
  panel::SetCursorVisible(ctx, false);
  ctx.runtime.Delay(1500);
  panel::FadeOut(ctx);
  // No break key may end the panel halfway.
  ctx.runtime.SetBreakCheck(false);

  LookAtDrive(ctx);
  p.playMode = play_mode::kNormal;
  p.repeatTrack = 0;
  if (p.currentTrack == 0) p.currentTrack = 1;

  // The detection's answer is not used: the panel always runs in 640 x 480, 16 colours.
  int driver = platform::kDetect;
  int mode = 0;
  ctx.gfx.DetectGraph(driver, mode);
  driver = platform::kVgaDriver;
  mode = platform::kVgaHi;
  ctx.gfx.InitGraph(driver, mode, "");
  ctx.gfx.SetBkColor(0);
  ctx.gfx.ClearDevice();
  ctx.runtime.RouteConsoleToBios(true);
  panel::SaveAndBlankPalette(ctx);
  panel::SetPanelColours(ctx);
  ctx.gfx.SetBkColor(panel::colour::kShade);

  p.panelX = 0;
  p.panelY = 144;
  p.fadeInPending = 1;
  p.paused = 0;
  panel::DrawFrontPanel(ctx);
  p.liveReadout = 1;
  if (p.mousePresent != 0) {
    mouse::SetMouseVerticalRange(ctx.machine, 144, 286);
    mouse::MoveMouse(ctx.machine, 30, static_cast<std::int16_t>(p.panelY + 20));
    mouse::ShowMouse(ctx.machine);
  }
}

void ClosePanel(Context& ctx) {
  if (ctx.player.mousePresent != 0) mouse::HideMouse(ctx.machine);
  panel::FadeOut(ctx);
  ctx.gfx.ClearDevice();
  panel::SetCursorVisible(ctx, false);
  ctx.gfx.CloseGraph();
  // Leaving the graphics mode brings the cursor back.
  panel::SetCursorVisible(ctx, false);
  ctx.runtime.RouteConsoleToBios(false);
  ctx.runtime.Delay(500);

  // The closing lines are written while every colour is black, then faded in.
  ctx.runtime.GotoXY(1, 1);
  panel::SaveAndBlankPalette(ctx);
  ctx.runtime.Write("\r\n");
  ctx.runtime.Write("Grey HARBOUR EDiTiON of kESTREl cd pLAYEr. Version ");
  ctx.runtime.Write(ctx.versionText);
  ctx.runtime.ClrEol();
  for (std::string_view line : kClosingLines) {
    ctx.runtime.Write("\r\n");
    ctx.runtime.Write(line);
    ctx.runtime.ClrEol();
  }
  ctx.runtime.WriteLn();
  panel::FadeIn(ctx);
  panel::SetCursorVisible(ctx, true);
}

int RunGraphicsPhase(Context& ctx) {
  // From here on a quit request from the host (window closed, SIGINT,
  // SIGTERM) ends the player through the same shutdown as Power.
  ArmQuit(ctx, true);
  try {
    OpenPanel(ctx);
    player::RunMainLoop(ctx);
  } catch (const platform::QuitRequested&) {
  }
  ArmQuit(ctx, false);
  ClosePanel(ctx);
  return 0;
}

}  // namespace kestrel::shell
