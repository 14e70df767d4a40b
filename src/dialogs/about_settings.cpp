#include "dialogs/about_settings.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "dialogs/confirm.h"
#include "mouse/mouse_calls.h"
#include "panel/button_tracking.h"
#include "panel/disc_logo.h"
#include "panel/front_panel.h"
#include "panel/palette.h"
#include "panel/track_strip.h"
#include "panel/widgets.h"
#include "platform/runtime/text_file.h"

namespace kestrel::dialogs {

namespace {

constexpr std::uint8_t kUpDownArrow = 18;
constexpr int kValueColumn = 55;
constexpr int kArrowColumn = kValueColumn + 3;
constexpr int kFlashMs = 100;
constexpr std::int16_t kMinSetting = 1;
constexpr std::int16_t kMaxSetting = 59;
constexpr std::uint16_t kLeftButton = 1;
constexpr std::uint16_t kRightButton = 2;
constexpr std::uint8_t kEscKey = 27;

// The two title lines in panel coordinates: two rows of 40 character cells
// from column 18 of text rows 11 and 12; the track title, at most 320 pixels
// wide, stands on the second.
constexpr int kTitlesLeft = 136;
constexpr int kTitlesTop = 16;
constexpr int kTitlesRight = 456;
constexpr int kTitlesBottom = 47;
// Code location reported when the title lines' buffer cannot be had.
constexpr std::uint32_t kTitlesBufferLocation = 0x00060013;

struct Field {
  int column;
  int rowOffset;
  std::string_view label;
  std::int16_t config::Settings::*value;
};

// Both labels end at column 54, so both values start at column 55.
constexpr Field kScanField{44, 3, "Scan Time: ", &config::Settings::scanTime};
constexpr Field kSkipField{35, 5, "FF & Rev Skip Time: ", &config::Settings::ffRewTime};

std::string Decimal(std::int16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%2d", value);
  return text;
}

// A value takes two cells, or more when it has more characters.
int ValueCells(std::int16_t value) { return static_cast<int>(Decimal(value).size()); }

// The arrow follows the value after one blank: kArrowColumn for a two-cell value.
int ArrowColumn(std::int16_t value) { return kValueColumn + ValueCells(value) + 1; }

int TextRow(const Context& ctx, const Field& f) { return ctx.player.panelY / 16 + f.rowOffset; }

void ShowMouseIfPresent(Context& ctx) {
  if (ctx.player.mousePresent) mouse::ShowMouse(ctx.machine);
}

void HideMouseIfPresent(Context& ctx) {
  if (ctx.player.mousePresent) mouse::HideMouse(ctx.machine);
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

void WriteArrow(Context& ctx, int column, int row, int colour) {
  WriteAt(ctx, column, row, colour, std::string(1, static_cast<char>(kUpDownArrow)));
}

// One step of a setting's arrow, with the arrow's white flash. At a limit
// nothing is drawn and there is no wait.
void StepSetting(Context& ctx, const Field& f, int delta) {
  std::int16_t& value = ctx.settings.*f.value;
  const bool allowed = delta > 0 ? value < kMaxSetting : value > kMinSetting;
  if (!allowed) return;
  const int row = TextRow(ctx, f);
  const int oldCells = ValueCells(value);
  mouse::HideMouse(ctx.machine);
  value = static_cast<std::int16_t>(value + delta);
  if (oldCells == 2 && ValueCells(value) == 2) {
    WriteAt(ctx, kValueColumn, row, 15, Decimal(value));
  } else {
    // A value read from the file can be wider than two cells and has pushed
    // the arrow right: clear that layout, or its digits would stay beside the new ones.
    WriteAt(ctx, kValueColumn, row, 15, std::string(static_cast<std::size_t>(oldCells + 2), ' '));
    SettingField(ctx, f.column, f.rowOffset, f.label, value);
  }
  const int arrow = ArrowColumn(value);
  WriteArrow(ctx, arrow, row, 15);
  ctx.runtime.Delay(kFlashMs);
  WriteArrow(ctx, arrow, row, 10);
  ctx.runtime.TextColor(15);
  mouse::ShowMouse(ctx.machine);
}

// The upper half of an arrow's cell steps up, the lower half down; the cell's
// leftmost pixel column does not count.
void HandleArrows(Context& ctx) {
  const int x = ctx.player.mouseX;
  const int y = ctx.player.mouseY;
  const int cellLeft = 8 * (kArrowColumn - 1);
  if (x <= cellLeft || x > cellLeft + 7) return;
  for (const Field* f : {&kScanField, &kSkipField}) {
    const int top = 16 * (TextRow(ctx, *f) - 1);
    if (y >= top && y <= top + 7) StepSetting(ctx, *f, +1);
    if (y >= top + 8 && y <= top + 15) StepSetting(ctx, *f, -1);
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

  // The About lines stand at fixed screen positions.
  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  g.SetColor(15);
  g.OutTextXY(44 - ox, 176 - oy, "KESTREL CD PLAYER v" + ctx.versionText);
  g.OutTextXY(48 - ox, 192 - oy, "GREY HARBOUR edition");
  g.OutTextXY(48 - ox, 208 - oy, "(C) The Kestrel project");
  g.OutTextXY(56 - ox, 224 - oy, "Made by the Kestrel team");
  g.OutTextXY(32 - ox, 240 - oy, "https://kestrel.example.org/");

  panel::DrawRaisedFrame(ctx, 256, 14, 232, 112, 2);
  panel::DrawTitledFrame(ctx, 264, 22, 212, 92, "Settings");

  for (const Field* f : {&kScanField, &kSkipField})
    SettingField(ctx, f->column, f->rowOffset, f->label, ctx.settings.*f->value);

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

// While the disc waits to be identified again the title lines show what the
// drive monitor wrote there ("No disk"); it writes that only once, and the
// titles of the catalogue would be those of the old disc, so the lines are
// kept as they were.
std::vector<std::uint8_t> SaveTitleLines(Context& ctx) {
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(ctx.gfx.ImageSize(kTitlesLeft, kTitlesTop, kTitlesRight, kTitlesBottom));
  } catch (const std::bad_alloc&) {
    ctx.runtime.RunError(platform::dos_error::kOutOfMemory, kTitlesBufferLocation);
  }
  ctx.gfx.GetImage(kTitlesLeft, kTitlesTop, kTitlesRight, kTitlesBottom, buffer);
  return buffer;
}

bool OverSaveButton(const PlayerState& p) {
  return 432 < p.mouseX && p.mouseX < 466 && 90 < p.mouseY && p.mouseY < 108;
}

}  // namespace

void SettingField(Context& ctx, int column, int rowOffset, std::string_view label, std::int16_t value) {
  const int row = ctx.player.panelY / 16 + rowOffset;
  WriteAt(ctx, column, row, 7, std::string(label));
  ctx.runtime.TextColor(15);
  ctx.runtime.Write(Decimal(value));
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
  std::vector<std::uint8_t> titleLines;
  if (p.discChanged != 0) titleLines = SaveTitleLines(ctx);
  Wipe(ctx);
  DrawDialog(ctx);
  ShowMouseIfPresent(ctx);

  std::uint16_t buttons = 0;
  for (;;) {
    buttons = mouse::ReadMouse(ctx.machine, p.mouseX, p.mouseY);
    ctx.runtime.TextColor(15);
    if ((buttons & kLeftButton) != 0) {
      HandleArrows(ctx);
      p.mouseX = static_cast<std::int16_t>(p.mouseX - p.panelX);
      p.mouseY = static_cast<std::int16_t>(p.mouseY - p.panelY);
      if (OverSaveButton(p) && panel::TrackButtonPress(ctx, 432, 90, 34, 18, 2, "Save", "") &&
          ConfirmDialog(ctx, 300, 20, "Save Settings", "Are you sure?")) {
        config::SaveSettings(ctx);
      }
    }
    if (ctx.runtime.KeyPressed()) {
      const std::uint8_t key = ctx.runtime.ReadKey();
      if (key == kEscKey) break;
      // An extended key's scan code is read too, so it cannot pass for a key of its own.
      if (key == 0) ctx.runtime.ReadKey();
    }
    if ((buttons & kRightButton) != 0) break;
  }

  panel::SetDacColour(ctx, panel::colour::kScreen, 8, 8, 15);
  HideMouseIfPresent(ctx);
  Wipe(ctx);
  panel::DrawFrontPanel(ctx);
  if (p.discChanged == 0) {
    panel::DrawTitles(ctx);
  } else {
    ctx.gfx.PutImage(kTitlesLeft, kTitlesTop, titleLines, platform::kCopyPut);
  }
  ShowMouseIfPresent(ctx);
  p.liveReadout = savedLiveReadout;
  // The main loop ends the player while the right button is down, so the
  // click that closed the dialog is used up here.
  while ((buttons & kRightButton) != 0) buttons = mouse::ReadMouse(ctx.machine, p.mouseX, p.mouseY);
}

}  // namespace kestrel::dialogs
