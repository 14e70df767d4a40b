// A context in the graphics phase with the panel drawn, a real mouse driver on
// INT 33h and a scripted host: every mouse read plays the next step of a
// script (pointer moves, buttons, keys, checks), so a dialog runs to its end
// in-process. A configuration file lives in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "mouse/mouse_calls.h"
#include "panel/front_panel.h"
#include "panel/palette.h"
#include "platform/keyboard/keyboard.h"
#include "platform/mouse/mouse.h"
#include "platform/os/event_pump.h"
#include "support/program_rig.h"

namespace kestrel::dialogs::testing {

// Thrown when the program keeps reading the mouse long after the script has
// ended: a dialog that does not close fails its test instead of hanging it.
struct ScriptRanOut {};

struct Step {
  std::optional<std::pair<int, int>> move;  // screen pixels
  std::optional<std::uint16_t> buttons;
  std::optional<std::uint8_t> key;
  std::function<void()> check;  // runs after the input, before the program reads it
};

class ScriptPump final : public platform::EventPump {
 public:
  explicit ScriptPump(platform::Mouse& mouse) : mouse_(mouse) {}
  // The keyboard comes later: it belongs to the program rig, built after the pump.
  void SetKeyboard(platform::Keyboard& keyboard) { keyboard_ = &keyboard; }

  void Poll() override {
    ++polls_;
    if (next_ >= steps.size()) {
      if (++idle_ > kIdleLimit) throw ScriptRanOut{};
      return;
    }
    const Step& s = steps[next_++];
    if (s.move) mouse_.HostMove(s.move->first, s.move->second);
    if (s.buttons) mouse_.HostButtons(*s.buttons);
    if (s.key) keyboard_->Push(*s.key);
    if (s.check) s.check();
  }
  // Called by every wait: lets a test look at the screen during a pause.
  void Drain() override {
    if (during_wait) during_wait();
  }
  bool QuitPending() const override { return false; }
  void ArmQuit(bool) override {}

  bool Finished() const { return next_ >= steps.size(); }
  int polls() const { return polls_; }

  std::vector<Step> steps;
  std::function<void()> during_wait;

 private:
  static constexpr int kIdleLimit = 1000;
  platform::Mouse& mouse_;
  platform::Keyboard* keyboard_ = nullptr;
  std::size_t next_ = 0;
  int polls_ = 0;
  int idle_ = 0;
};

// Screen positions of the dialog's controls.
inline constexpr int kPanelY = 144;
inline constexpr int kArrowX = 460;
inline constexpr int kScanUpY = 180, kScanDownY = 188, kSkipUpY = 212, kSkipDownY = 220;
inline constexpr int kSaveX = 449, kSaveY = kPanelY + 99;
// The confirmation box the Save button opens, at (300, 20) in the panel.
inline constexpr int kBoxX = 300, kBoxY = 20;
inline constexpr int kOkX = kBoxX + 37, kCancelX = kBoxX + 101, kButtonsY = kPanelY + kBoxY + 73;
inline constexpr int kScanRow = 12, kSkipRow = 14;

// What the runtime must see built: the program's folder and the scripted host.
struct DialogHost {
  ::kestrel::testing_support::TempFolder dir;
  platform::Mouse mouse;
  ScriptPump pump{mouse};
};

struct DialogRig : DialogHost, ::kestrel::testing_support::ProgramRig {
  explicit DialogRig(std::string ini = "[kstp]\r\nScanTime=12\r\nFFRewTime=12\r\n", std::uint8_t discChanged = 0)
      // A poll step of 0: only waits move time on.
      : ProgramRig(::kestrel::testing_support::QuietConsole(dir / "kstp.exe"), &pump, 0) {
    pump.SetKeyboard(keyboard);
    vga.Install(machine);
    mouse.Install(machine);
    mouse.SetPump(&pump);
    InitVgaHi();
    runtime.RouteConsoleToBios(true);
    panel::SaveAndBlankPalette(ctx);
    panel::SetPanelColours(ctx);
    panel::FadeIn(ctx);
    gfx.SetBkColor(panel::colour::kShade);

    PlayerState& p = ctx.player;
    p.mousePresent = mouse::ResetMouse(machine, p.mouseButtonCount) ? 1 : 0;
    p.panelX = 0;
    p.panelY = kPanelY;
    p.liveReadout = 1;
    p.discPresent = 1;
    p.discChanged = discChanged;
    p.discInfo = {0x0A, 1, 9, 0};
    p.currentTrack = 3;
    p.discTitle = "Grey Harbour Sessions";
    p.trackTable[3].title = "Third Light";

    ::kestrel::testing_support::WriteBytes(Ini(), ini);
    config::PrepareConfigFile(ctx, dir / "kstp.exe");

    OpenPanelViewport();
    panel::DrawFrontPanel(ctx);
    mouse::ShowMouse(machine);
  }

  void OpenPanelViewport() { gfx.SetViewPort(0, kPanelY, 639, kPanelY + 144, true); }

  std::string Ini() const { return dir / "kstp.INI"; }
  std::string Ibk() const { return dir / "kstp.IBK"; }
  std::string ReadIni() const { return ::kestrel::testing_support::ReadBytes(Ini()); }

  // Script builders: each step is one mouse read.
  DialogRig& Move(int x, int y, std::uint16_t buttons = 0) {
    pump.steps.push_back({{{x, y}}, buttons, {}, {}});
    return *this;
  }
  DialogRig& Hold(int reads, std::uint16_t buttons) {
    for (int i = 0; i < reads; ++i) pump.steps.push_back({{}, buttons, {}, {}});
    return *this;
  }
  // Pressed at (x, y) and released there on the next read.
  DialogRig& Click(int x, int y) { return Move(x, y, 1).Hold(1, 0); }
  DialogRig& Key(std::uint8_t code) {
    pump.steps.push_back({{}, {}, code, {}});
    return *this;
  }
  DialogRig& Check(std::function<void()> check) {
    pump.steps.push_back({{}, {}, {}, std::move(check)});
    return *this;
  }
  DialogRig& ExtendedKey(std::uint8_t scan) {
    return Check([this, scan] { keyboard.PushExtended(scan); });
  }
  DialogRig& Esc() { return Key(27); }

  // The cells from (column, row) on show `text` in `colour`, pixel for pixel.
  bool CellsRead(int column, int row, std::string_view text, int colour) const {
    platform::Vga expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int c = column + static_cast<int>(i);
      expected.WriteCell(c, row, static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(colour));
      for (int y = 16 * (row - 1); y < 16 * row; ++y)
        for (int x = 8 * (c - 1); x < 8 * c; ++x)
          if (vga.Pixel(x, y) != expected.Pixel(x, y)) return false;
    }
    return true;
  }

  int CountOf(int colour, int x1, int y1, int x2, int y2) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) n += vga.Pixel(x, y) == colour ? 1 : 0;
    return n;
  }
};

}  // namespace kestrel::dialogs::testing
