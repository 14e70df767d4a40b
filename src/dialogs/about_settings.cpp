#include "dialogs/about_settings.h"

#include <cstdio>
#include <string>

#include "config/config_file.h"
#include "dialogs/confirm.h"
#include "panel/disc_logo.h"
#include "panel/front_panel.h"
#include "panel/palette.h"
#include "panel/track_strip.h"
#include "panel/widgets.h"
#include "platform/mouse/mouse_calls.h"
#include "player/button_tracking.h"

namespace kestrel::dialogs {

namespace {

constexpr std::uint8_t kUpDownArrow = 18;
constexpr int kValueColumn = 55;
constexpr int kArrowColumn = 58;
constexpr int kScanRowOffset = 3;
constexpr int kSkipRowOffset = 5;
constexpr int kFlashMs = 100;
constexpr std::int16_t kMinSetting = 1;
constexpr std::int16_t kMaxSetting = 59;

std::string TwoCells(std::int16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%2d", value);
  return text;
}

void ShowMouseIfPresent(Context& ctx) {
  if (ctx.player.mousePresent) platform::ShowMouse(ctx.machine);
}

void HideMouseIfPresent(Context& ctx) {
  if (ctx.player.mousePresent) platform::HideMouse(ctx.machine);
}

// Clears the panel rows 2 to 142 in a slanted sweep from left to right.
void Wipe(Context& ctx) {
  ctx.gfx.SetColor(0);
  for (int i = 2; i <= 783; ++i) ctx.gfx.Line(i, 2, i - 144, 142);
}

void WriteAt(Context& ctx, int column, int row, int colour, const std::string& text) {
  ctx.runtime.TextColor(colour);
  ctx.runtime.GotoXY(column, row);
  ctx.runtime.Write(text);
}

// One step of a setting's arrow, with the arrow's white flash.
void StepSetting(Context& ctx, std::int16_t& value, int delta, int row) {
  const bool allowed = delta > 0 ? value < kMaxSetting : value > kMinSetting;
  if (!allowed) return;
  platform::HideMouse(ctx.machine);
  value = static_cast<std::int16_t>(value + delta);
  WriteAt(ctx, kValueColumn, row, 15, TwoCells(value));
  WriteAt(ctx, kArrowColumn, row, 15, std::string(1, static_cast<char>(kUpDownArrow)));
  ctx.runtime.Delay(kFlashMs);
  WriteAt(ctx, kArrowColumn, row, 10, std::string(1, static_cast<char>(kUpDownArrow)));
  ctx.runtime.TextColor(15);
  platform::ShowMouse(ctx.machine);
}

void HandleArrows(Context& ctx) {
  const int x = ctx.player.mouseX;
  const int y = ctx.player.mouseY;
  if (x < 457 || x > 463) return;
  const int baseRow = ctx.player.panelY / 16;
  if (y >= 176 && y <= 183) {
    StepSetting(ctx, ctx.settings.scanTime, +1, baseRow + kScanRowOffset);
  } else if (y >= 184 && y <= 191) {
    StepSetting(ctx, ctx.settings.scanTime, -1, baseRow + kScanRowOffset);
  } else if (y >= 208 && y <= 215) {
    StepSetting(ctx, ctx.settings.ffRewTime, +1, baseRow + kSkipRowOffset);
  } else if (y >= 216 && y <= 223) {
    StepSetting(ctx, ctx.settings.ffRewTime, -1, baseRow + kSkipRowOffset);
  }
}

void DrawDialog(Context& ctx) {
  platform::Graphics& g = ctx.gfx;
  const int ox = ctx.player.panelX;
  const int oy = ctx.player.panelY;

  panel::DrawRaisedFrame(ctx, 0, 0, 640, 144, 2);
  panel::DrawSunkenFrame(ctx, 4, 4, 632, 136, 2);
  panel::DrawRaisedFrame(ctx, 14, 14, 196, 112, 2);
  panel::DrawTitledFrame(ctx, 22, 22, 178, 92, "About & Stuff");

  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  g.SetColor(15);
  g.OutTextXY(44 - ox, 176 - oy, "KESTREL CD PLAYER v" + ctx.versionText);
  g.OutTextXY(48 - ox, 192 - oy, "GREY HARBOUR edition");
  g.OutTextXY(48 - ox, 208 - oy, "(c) 2026 the Kestrel project");
  g.OutTextXY(56 - ox, 224 - oy, "Written by the Kestrel team");
  g.OutTextXY(32 - ox, 240 - oy, "http://kestrel.example.org/");

  panel::DrawRaisedFrame(ctx, 256, 14, 232, 112, 2);
  panel::DrawTitledFrame(ctx, 264, 22, 212, 92, "Settings");

  SettingField(ctx, 44, kScanRowOffset, "Scan Time: ", ctx.settings.scanTime);
  SettingField(ctx, 35, kSkipRowOffset, "FF & Rev Skip Time: ", ctx.settings.ffRewTime);

  panel::DrawButton(ctx, 432, 90, 34, 18, 2, 1, "Save", "");

  panel::DrawDiscLogo(ctx, 534, 46);
  g.SetFillStyle(platform::kSolidFill, 7);
  g.Bar(525, 39, 606, 47);
  g.Bar(525, 86, 606, 94);
  g.SetColor(6);
  g.OutTextXY(528, 37, "K E S T R E L");
  g.OutTextXY(534, 84, "P L A Y E R");
  panel::DrawSunkenFrame(ctx, 523, 37, 87, 60, 2);
}

}  // namespace

void SettingField(Context& ctx, int column, int rowOffset, std::string_view label, std::int16_t value) {
  const int row = ctx.player.panelY / 16 + rowOffset;
  WriteAt(ctx, column, row, 7, std::string(label));
  ctx.runtime.TextColor(15);
  ctx.runtime.Write(TwoCells(value));
  ctx.runtime.TextColor(10);
  ctx.runtime.Write(std::string(" ") + static_cast<char>(kUpDownArrow));
  const int labelLength = static_cast<int>(label.size());
  panel::DrawSunkenFrame(ctx, static_cast<std::int16_t>((column + labelLength - 1) * 8 - 2),
                         static_cast<std::int16_t>((rowOffset - 1) * 16 - 2), 21, 19, 2);
}

void AboutSettingsDialog(Context& ctx) {
  PlayerState& p = ctx.player;
  const std::uint8_t savedLiveReadout = p.liveReadout;
  p.liveReadout = 0;

  HideMouseIfPresent(ctx);
  Wipe(ctx);
  DrawDialog(ctx);
  ShowMouseIfPresent(ctx);

  for (;;) {
    const std::uint16_t buttons = platform::ReadMouse(ctx.machine, p.mouseX, p.mouseY);
    ctx.runtime.TextColor(15);
    if ((buttons & 1) != 0) {
      HandleArrows(ctx);
      p.mouseX = static_cast<std::int16_t>(p.mouseX - p.panelX);
      p.mouseY = static_cast<std::int16_t>(p.mouseY - p.panelY);
      if (432 < p.mouseX && p.mouseX < 466 && 90 < p.mouseY && p.mouseY < 108) {
        if (player::TrackButtonPress(ctx, 432, 90, 34, 18, 2, "Save", "") &&
            ConfirmDialog(ctx, 300, 20, "Save Settings", "Are you sure?")) {
          config::SaveSettings(ctx);
        }
      }
    }
    if (ctx.runtime.KeyPressed()) {
      const std::uint8_t key = ctx.runtime.ReadKey();
      if (key == 27) break;
      if (key == 0) ctx.runtime.ReadKey();  // the scan code of an extended key
    }
    if ((buttons & 2) != 0) break;
  }

  panel::SetDacColour(ctx, 4, 8, 8, 15);
  HideMouseIfPresent(ctx);
  Wipe(ctx);
  panel::DrawFrontPanel(ctx);
  if (p.discChanged == 0) panel::DrawTitles(ctx);
  ShowMouseIfPresent(ctx);
  p.liveReadout = savedLiveReadout;
}

}  // namespace kestrel::dialogs
