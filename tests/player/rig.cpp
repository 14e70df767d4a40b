/*
 * Builds the player on an emulated machine and drives it from tests: passes and clicks call the
 * player directly, while scripted input waits for the program's own mouse reads. Each such read is
 * caught on INT 33h, moves the virtual clock on and runs the steps now due, so a loop that polls
 * the mouse gets ahead without real time. The strip and label checks read back the pixels drawn,
 * adding 144 to a panel row to get the screen row.
 */
#include "rig.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "config/config_file.h"
#include "player/monitor.h"
#include "shell/graphics_phase.h"

namespace kestrel::testing {
namespace {

struct ControlCentre {
  int x, y;
};
const std::map<std::string_view, ControlCentre, std::less<>> kCentres{
    {"Power", {28, 21}},     {"Play", {34, 46}},      {"Stop", {90, 46}},     {"Scan", {34, 78}},
    {"Pause", {90, 78}},     {"Settings", {38, 120}}, {"Repeat", {100, 120}}, {"Rev", {242, 118}},
    {"Skip-Rv", {298, 118}}, {"Skip-FF", {354, 118}}, {"FF", {410, 118}},     {"Eject", {586, 62}},
    {"Down", {556, 128}},    {"Up", {604, 128}},
};

}  // namespace

Rig::Rig(bool mousePresent)
    : ProgramRig(testing_support::QuietConsole((folder / "KSTP.EXE").string()), &pump),
      mouse(mousePresent),
      drive(machine, clock) {
  vga.Install(machine);
  mouse.Install(machine);
  mouse.SetPump(&pump);
  machine.ports().SetLog(&portLog);
  // The hook must go in after the mouse driver, whose handler it keeps and calls. Script steps run
  // first, so the driver answers with the position and buttons they have just set.
  platform::InterruptHandler driver = machine.Vector(0x33);
  machine.SetVector(0x33, [this, driver](platform::Regs& r) {
    if (r.ax == 3) OnMouseRead();
    driver(r);
  });
  config::PrepareConfigFile(ctx, runtime.ParamStr(0));
  ctx.player.mousePresent = mousePresent ? 1 : 0;
  ctx.player.driveNumber = 3;
  ctx.player.volumeStep = 1;
}

void Rig::Open() {
  shell::OpenPanel(ctx);
  locals = player::LoopLocals{};
}

void Rig::Pass(std::int64_t ms) {
  clock.Advance(ms);
  player::PollDrive(ctx, locals);
}

void Rig::PassFor(std::int64_t ms, std::int64_t step) {
  // With 120 ms and a step of 50 the passes take 50, 50 and 20; time a pass itself spends on the
  // clock counts too.
  const std::int64_t end = clock.NowMs() + ms;
  while (clock.NowMs() < end) Pass(std::min(step, end - clock.NowMs()));
}

void Rig::Click(int panelX, int panelY) {
  mouse.HostButtons(0);
  ctx.player.mouseX = static_cast<std::int16_t>(panelX);
  ctx.player.mouseY = static_cast<std::int16_t>(panelY);
  player::HandleClick(ctx, locals);
}

void Rig::ClickControl(std::string_view name) {
  const auto it = kCentres.find(name);
  if (it == kCentres.end()) throw std::invalid_argument(std::string(name));
  Click(it->second.x, it->second.y);
}

void Rig::PressAt(std::int64_t ms, int screenX, int screenY, std::uint16_t buttons) {
  At(ms, [this, screenX, screenY, buttons] {
    mouse.HostMove(screenX, screenY);
    mouse.HostButtons(buttons);
  });
}

void Rig::OnMouseRead() {
  if (++mouse_reads > 200000) throw std::runtime_error("the scripted run never ended");
  clock.Advance(read_step_ms);
  const std::int64_t now = clock.NowMs();
  while (!script_.empty()) {
    auto next =
        std::min_element(script_.begin(), script_.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    if (next->at > now) break;
    auto action = std::move(next->action);
    // The step leaves the list before it runs, because its action may call At() and so move the
    // vector's elements. Steps with equal times run in the order they were added, since
    // min_element returns the first of equals.
    script_.erase(next);
    action();
  }
}

bool Rig::CellShows(int track, int colour) const {
  // Cells are 16 pixels wide and 18 apart: track 6 covers x 221 to 236.
  const int left = 131 + 18 * (track - 1);
  for (int y = 144 + 82; y <= 144 + 95; ++y) {
    for (int x = left; x < left + 16; ++x) {
      if (vga.Pixel(x, y) == colour) return true;
    }
  }
  return false;
}

int Rig::LabelPixels(int panelY, int colour) const {
  int count = 0;
  for (int y = 144 + panelY; y < 144 + panelY + 11; ++y) {
    for (int x = 470; x < 520; ++x) count += vga.Pixel(x, y) == colour ? 1 : 0;
  }
  return count;
}

bool Rig::TitleLineReads(int row, std::string_view text, int colour) const {
  platform::Vga reference;
  std::string line(text);
  // Padding to 40 cells makes leftovers behind a short text a mismatch; an empty text asks for a
  // blank line.
  line.resize(40, ' ');
  for (int i = 0; i < 40; ++i) {
    reference.WriteCell(18 + i, row + 10, static_cast<std::uint8_t>(line[static_cast<std::size_t>(i)]),
                        static_cast<std::uint8_t>(colour));
  }
  const int top = 16 * (row + 9);
  for (int y = top; y < top + 16; ++y) {
    for (int x = 136; x < 136 + 320; ++x) {
      if (vga.Pixel(x, y) != reference.Pixel(x, y)) return false;
    }
  }
  return true;
}

}  // namespace kestrel::testing
