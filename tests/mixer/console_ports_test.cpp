// The console start's sound card check, seen from the ports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/soundblaster/sound_blaster.h"
#include "player/context.h"
#include "shell/program.h"

namespace kestrel {
namespace {

struct ConsoleRig {
  explicit ConsoleRig(const std::string& first_argument)
      : dir(std::filesystem::path(::testing::TempDir()) / ("kestrel-ports-" + std::to_string(::getpid()))),
        runtime(MakeOptions(dir, first_argument), clock, keyboard, vga, nullptr),
        gfx(vga),
        ctx(machine, runtime, gfx) {
    card.Attach(machine.ports());
    machine.ports().SetLog(&log);
  }
  ~ConsoleRig() { std::filesystem::remove_all(dir); }

  static platform::Runtime::Options MakeOptions(const std::filesystem::path& dir, const std::string& first) {
    std::filesystem::create_directories(dir);
    platform::Runtime::Options o;
    o.args = {(dir / "kstp.exe").string(), first};
    o.output = nullptr;
    return o;
  }

  std::filesystem::path dir;
  platform::Machine machine;
  platform::Vga vga;
  platform::VirtualClock clock;
  platform::Keyboard keyboard;
  platform::Runtime runtime;
  platform::Graphics gfx;
  Context ctx;
  platform::SoundBlaster card{{0x220, 4, 5}, "", nullptr};
  std::vector<platform::PortAccess> log;
};

TEST(ConsoleStartPorts, DisablingTheCheckTouchesNoPortAtAll) {
  ConsoleRig rig("-sb-");
  shell::RunConsoleStart(rig.ctx);
  EXPECT_TRUE(rig.log.empty());
  EXPECT_EQ(rig.ctx.player.soundCardPresent, 0);
  EXPECT_NE(rig.runtime.console_log().find("SoundBlaster Check Disabled\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "kstp.INI"));
}

TEST(ConsoleStartPorts, OtherwiseTheCheckFindsTheCard) {
  ConsoleRig rig("-SB-");
  shell::RunConsoleStart(rig.ctx);
  EXPECT_FALSE(rig.log.empty());
  EXPECT_EQ(rig.ctx.player.soundCardPresent, 1);
  EXPECT_EQ(rig.ctx.soundCard.sbBasePort, 0x220);
}

}  // namespace
}  // namespace kestrel
