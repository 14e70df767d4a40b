// The console start's sound card check, seen from the ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/soundblaster/sound_blaster.h"
#include "records/context.h"
#include "shell/program.h"
#include "support/program_rig.h"

namespace kestrel {
namespace {

// The program lives in a folder of its own, so the check's configuration file
// lands there.
struct ConsoleRig : testing_support::WithTempFolder, testing_support::ProgramRig {
  explicit ConsoleRig(const std::string& first_argument)
      : WithTempFolder("kestrel-ports"), ProgramRig(testing_support::QuietConsole(dir / "kstp.exe", {first_argument})) {
    card.Attach(machine.ports());
    machine.ports().SetLog(&log);
  }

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
