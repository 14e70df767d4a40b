// The parts of a program context that a test builds for itself: a machine,
// the VGA stand-in, a virtual clock, a keyboard, the runtime, the graphics
// library and the context over them. Rigs that need more derive from it;
// whatever their runtime must see first (a folder, a host pump) goes in a
// base listed before this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/keyboard/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/os/clock.h"
#include "platform/os/event_pump.h"
#include "platform/runtime/runtime.h"
#include "platform/vga/vga.h"
#include "records/context.h"
#include "support/temp_folder.h"

namespace kestrel::testing_support {

// A program started as `program_path` with `args`, whose console goes to its
// log only.
inline platform::Runtime::Options QuietConsole(std::string program_path = "/tmp/kstp.exe",
                                               const std::vector<std::string>& args = {}) {
  platform::Runtime::Options o;
  o.args = {std::move(program_path)};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.output = nullptr;
  return o;
}

struct ProgramRig {
  explicit ProgramRig(platform::Runtime::Options options = QuietConsole(), platform::EventPump* pump = nullptr,
                      std::int64_t poll_step_ms = 1)
      : clock(poll_step_ms),
        runtime(std::move(options), clock, keyboard, vga, pump),
        gfx(vga),
        ctx(machine, runtime, gfx) {}

  // The graphics library in 640 x 480, 16 colours (the VGA BIOS must be on INT 10h).
  void InitVgaHi() {
    int driver = platform::kVgaDriver;
    int mode = platform::kVgaHi;
    gfx.InitGraph(driver, mode, "");
  }

  platform::Machine machine;
  platform::Vga vga;
  platform::VirtualClock clock;
  platform::Keyboard keyboard;
  platform::Runtime runtime;
  platform::Graphics gfx;
  Context ctx;
};

// Gives a rig its temporary folder before the program rig is built, so the
// program's path can lie in it.
struct WithTempFolder {
  explicit WithTempFolder(std::string_view prefix = "kestrel") : dir(prefix) {}
  TempFolder dir;
};

}  // namespace kestrel::testing_support
