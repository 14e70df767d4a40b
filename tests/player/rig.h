// The in-process player on a machine of its own: VGA, mouse, keyboard,
// runtime and graphics library on a virtual clock, the fake drive on INT 2Fh
// and a configuration file in a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_drive.h"
#include "platform/mouse/mouse.h"
#include "platform/os/event_pump.h"
#include "player/main_loop.h"
#include "support/program_rig.h"

namespace kestrel::testing {

// The host's side of a quit request: once `quit` is set and the program has
// armed it, the next poll or wait throws as a closed window does.
class FakePump final : public platform::EventPump {
 public:
  void Poll() override { Check(); }
  void Drain() override { Check(); }
  bool QuitPending() const override { return quit; }
  void ArmQuit(bool on) override { armed = on; }
  bool quit = false;
  bool armed = false;

 private:
  void Check() const {
    if (armed && quit) throw platform::QuitRequested{};
  }
};

// What the runtime must see built: the program's folder and the host's pump.
struct RigHost {
  testing_support::TempFolder home{"kestrel-player"};
  std::filesystem::path folder = home.path();
  FakePump pump;
};

class Rig : public RigHost, public testing_support::ProgramRig {
 public:
  explicit Rig(bool mousePresent = true);

  // The panel opened on whatever the drive holds now, as the program does.
  void Open();
  // One monitor pass, after `ms` of playing time.
  void Pass(std::int64_t ms = 10);
  // Passes until the clock has moved on by `ms`.
  void PassFor(std::int64_t ms, std::int64_t step = 50);
  // A quick click (pressed and released at once) at a panel position.
  void Click(int panelX, int panelY);
  // Tracked button centres in panel coordinates.
  void ClickControl(std::string_view name);

  // Scripted host input, run on the mouse reads of the main loop and of the
  // button tracking; every read moves the clock on by read_step_ms.
  void At(std::int64_t ms, std::function<void()> action) { script_.push_back({ms, std::move(action)}); }
  void PressAt(std::int64_t ms, int screenX, int screenY, std::uint16_t buttons = 1);
  std::int64_t read_step_ms = 5;
  int mouse_reads = 0;

  // Screen checks.
  bool CellShows(int track, int colour) const;  // any pixel of that colour in the strip cell
  bool PlayIndicatorLit() const { return vga.Pixel(470, 144 + 12) == 10; }
  int LabelPixels(int panelY, int colour) const;  // Scan at 48, Repeat at 60
  // The console line the BIOS shows at that title row reads `text` in `colour`.
  bool TitleLineReads(int row, std::string_view text, int colour) const;

  std::int16_t CurrentTrack() const { return ctx.player.currentTrack; }

  platform::Mouse mouse;
  FakeDrive drive;
  player::LoopLocals locals;
  std::vector<platform::PortAccess> portLog;

 private:
  void OnMouseRead();
  struct Step {
    std::int64_t at;
    std::function<void()> action;
  };
  std::vector<Step> script_;
};

}  // namespace kestrel::testing
