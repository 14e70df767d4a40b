/*
 * Runs the player's startup checks on a machine where chosen parts fail, and looks at the line
 * printed, the exit code and the cursor. Cases with several parts failing at once fix the order:
 * graphics driver before font, mouse before MSCDEX. A separate test swaps the INT 2Fh handler to
 * report a drive that must be refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "rig.h"
#include "shell/program.h"

namespace kestrel::testing {
namespace {

struct StartupCase {
  const char* name;
  bool driverFails, fontFails, mouse, mscdex;
  const char* message;  // nullptr: every check passes
  // Graphics failures end with 1, a lacking mouse or MSCDEX with 0.
  int exitCode;
};

constexpr StartupCase kStartupCases[] = {
    {"all_present", false, false, true, true, nullptr, 0},
    {"no_driver", true, false, true, true, "No VGA!", 1},
    {"no_font", false, true, true, true, "Problems registering fonts!", 1},
    {"driver_before_font", true, true, false, false, "No VGA!", 1},
    {"no_mouse", false, false, false, true, "ERROR02: Mouse not installed. Sorry.", 0},
    {"mouse_before_mscdex", false, false, false, false, "ERROR02: Mouse not installed. Sorry.", 0},
    {"no_mscdex", false, false, true, false, "ERROR01: MSCDEX not installed or no CDROM drives.", 0},
};

class StartupChecks : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupChecks, FirstFailureEndsWithItsOwnLineAndCode) {
  const StartupCase& c = GetParam();
  Rig rig(c.mouse);
  // Rig presets drive 3; clearing it shows that the 3 expected after a good run was found by the
  // checks.
  rig.ctx.player.driveNumber = 0;
  rig.gfx.ForceRegistrationFailure(c.driverFails, c.fontFails);
  rig.drive.set_installed(c.mscdex);
  rig.drive.Insert(FakeDisc::Even(3, 60));
  // The console may already hold text, so only what is added after this point is compared.
  const std::string before = rig.runtime.console_log();
  platform::Regs hide;  // cursor hidden, so the exits must bring it back
  hide.ax = 0x0100;
  hide.cx = 0x2000;
  rig.machine.Interrupt(0x10, hide);

  if (c.message == nullptr) {
    shell::RunStartupChecks(rig.ctx);
    EXPECT_EQ(rig.ctx.player.mousePresent, 1);
    EXPECT_GT(rig.ctx.player.mouseButtonCount, 0);
    EXPECT_EQ(rig.ctx.player.driveNumber, 3);
    EXPECT_EQ(rig.runtime.console_log(), before);
  } else {
    try {
      shell::RunStartupChecks(rig.ctx);
      // FAIL leaves the test body at once; an exception of another type is not caught here and
      // fails the test as well.
      FAIL() << "the program went on";
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, c.exitCode);
    }
    // Only the first failure's line, and the normal cursor back.
    std::string said = rig.runtime.console_log().substr(before.size());
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    EXPECT_EQ(said, c.message);
    EXPECT_TRUE(rig.vga.cursor_visible());
  }
  // The drive is never asked anything by the checks.
  EXPECT_EQ(rig.drive.discInfoQuestions(), 0);
  EXPECT_EQ(rig.drive.positionQuestions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupChecks, ::testing::ValuesIn(kStartupCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(StartupChecksDrive, DriveOnAIsTakenForNoDrive) {
  Rig rig;
  platform::Machine& m = rig.machine;
  // This replaces the fake drive's handler, so it has to follow Rig's construction. It answers
  // with one drive in BX and 0, drive A, in CX as the first.
  m.SetVector(0x2F, [](platform::Regs& r) {
    if (r.ax == 0x1500) {
      r.bx = 1;
      r.cx = 0;
    }
  });
  EXPECT_THROW(shell::RunStartupChecks(rig.ctx), platform::ProgramExit);
  EXPECT_NE(rig.runtime.console_log().find("ERROR01"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::testing
