#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "config/config_rig.h"
#include "mixer/sound_card.h"
#include "shell/program.h"

namespace kestrel {
namespace {

// What the stand-ins below saw, in order.
struct Seen {
  std::vector<std::string> calls;
  std::string ini_path;
  bool ini_existed_at_card_check = false;
  bool ini_existed_at_startup_checks = false;
};
Seen g_seen;

}  // namespace

namespace mixer {
// Defined with the name and signature the program calls, so the linker binds the call to this one.
// The real definition must not be linked into the same test.
void DetectSoundCard(Context& ctx) {
  g_seen.calls.push_back("DetectSoundCard");
  g_seen.ini_existed_at_card_check = std::filesystem::exists(g_seen.ini_path);
  // Puts a line in the console log, so the tests can see where the card check falls in the output.
  ctx.runtime.WriteLn("card report");
}
}  // namespace mixer

namespace shell {
void RunStartupChecks(Context&) {
  g_seen.calls.push_back("RunStartupChecks");
  g_seen.ini_existed_at_startup_checks = std::filesystem::exists(g_seen.ini_path);
}
int RunGraphicsPhase(Context& ctx) {
  g_seen.calls.push_back("RunGraphicsPhase");
  // Hands back a setting as the exit code, which lets a test see that the configuration was loaded
  // before this phase.
  return ctx.settings.ffRewTime;
}
}  // namespace shell

namespace {

using testing::ReadBytes;

const std::string kBanner =
    "kESTREl cd pLAYEr GREY HARBOUR edition v1.00 by the Kestrel team.\r\n"
    "Copyright (C) 2026 the Kestrel project. Free software (GPL 3 or later), no warranty.\r\n";
const std::string kUsage =
    "Syntax: kstp.exe [options]\r\n"
    "Valid options:\r\n"
    " -h      This help\r\n"
    " -sb-    Disable SoundBlaster check\r\n";

// A console start with the given arguments after argument zero.
struct StartRig : testing::ConfigRig {
  explicit StartRig(const std::vector<std::string>& args) : ConfigRig(args) {
    // The record outlives a test, so each start has to begin with an empty one. The path is filled
    // in after the reset, or it would be wiped again.
    g_seen = Seen{};
    g_seen.ini_path = Ini();
  }
};

TEST(ConsoleStart, UsageOptionsPrintTheUsageAndTouchNothing) {
  for (const char* option : {"-h", "-?", "/?", "/h"}) {
    // The usage option wins over the one behind it: the log has no line about a disabled check.
    StartRig r({option, "-sb-"});
    EXPECT_EQ(r.ExitCodeOf([&] { shell::RunConsoleStart(r.ctx); }), 0) << option;
    EXPECT_EQ(r.runtime.console_log(), kBanner + kUsage) << option;
    EXPECT_EQ(r.clock.NowMs(), 300) << option;  // the wait comes before the usage
    EXPECT_TRUE(g_seen.calls.empty()) << option;
    EXPECT_FALSE(std::filesystem::exists(r.Ini())) << option;
  }
}

TEST(ConsoleStart, OtherWordsStartNormally) {
  // Options are matched exactly, including their case, and only as the first argument. After "x"
  // both -h and -sb- go unnoticed.
  const std::vector<std::vector<std::string>> cases = {{},    {"-H"},      {"-help"},     {"/H"},
                                                       {"h"}, {"x", "-h"}, {"x", "-sb-"}, {"-SB-"}};
  for (const auto& args : cases) {
    StartRig r(args);
    shell::RunConsoleStart(r.ctx);
    const std::string name = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.runtime.console_log(), kBanner + "card report\r\n") << name;
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"DetectSoundCard"}) << name;
    EXPECT_FALSE(g_seen.ini_existed_at_card_check) << name;  // the card check comes first
    // With no file to read, one is written with the default values, and the settings hold the same
    // numbers.
    EXPECT_EQ(ReadBytes(r.Ini()), "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n") << name;
    EXPECT_EQ(r.ctx.settings.ffRewTime, 16) << name;
    EXPECT_EQ(r.ctx.versionText, "1.00");
  }
}

TEST(ConsoleStart, SbSkipsTheCardCheck) {
  StartRig r({"-sb-"});
  // Set beforehand, so that the skipped check must clear it and not merely leave it alone.
  r.ctx.player.soundCardPresent = 1;
  shell::RunConsoleStart(r.ctx);
  EXPECT_EQ(r.runtime.console_log(), kBanner + "SoundBlaster Check Disabled\r\n");
  EXPECT_TRUE(g_seen.calls.empty());
  EXPECT_EQ(r.ctx.player.soundCardPresent, 0);
  EXPECT_TRUE(std::filesystem::exists(r.Ini()));
}

TEST(ConsoleStart, AConfigurationFileThatCannotBeMadeEndsWithTheFatalReport) {
  StartRig r({"-sb-"});
  // A folder under the file's name makes creating the file fail, which ends the start with runtime
  // error 5 and the same exit code.
  std::filesystem::create_directory(r.Ini());
  EXPECT_EQ(r.ExitCodeOf([&] { shell::RunConsoleStart(r.ctx); }), 5);
  EXPECT_TRUE(testing::IsRuntimeError(r.runtime.console_log(), 5)) << r.runtime.console_log();
}

TEST(RunProgram, RunsThePhasesInOrderAndReturnsTheGraphicsPhaseCode) {
  StartRig r({});
  // 42 differs from the default of 16, so the result shows that the existing file was read and its
  // value carried through to the last phase.
  testing::WriteBytes(r.Ini(), "[kstp]\r\nFFRewTime=42\r\n");
  EXPECT_EQ(shell::RunProgram(r.ctx), 42);
  EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"DetectSoundCard", "RunStartupChecks", "RunGraphicsPhase"}));
  EXPECT_TRUE(g_seen.ini_existed_at_startup_checks);
}

TEST(RunProgram, TheFileExistsBeforeTheStartUpChecks) {
  StartRig r({});
  // No file is prepared here, so 16 is the default, and the console start must have written the
  // file before the checks ran.
  EXPECT_EQ(shell::RunProgram(r.ctx), 16);
  EXPECT_TRUE(g_seen.ini_existed_at_startup_checks);
}

}  // namespace
}  // namespace kestrel
