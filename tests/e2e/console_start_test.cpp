// The console start of the built program: banner, usage, the configuration
// file and the start-up checks that end the program before the graphics.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/e2e_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

// Starts the built player in a console-like environment and checks what it prints and which files
// it makes before the graphics come up. Most runs are stopped on purpose by a missing mouse, a
// missing drive or a file that cannot be written, so they end without a script to quit them.
// Together the tests pin the order of the start: recording file, configuration file, then the
// mouse and the drive.
const char* const kUsage =
    "Syntax: kstp.exe [options]\r\n"
    "Valid options:\r\n"
    " -h      This help\r\n"
    " -sb-    Disable SoundBlaster check\r\n";

// Both the home and the XDG folder lie inside the temporary folder, so a test can see whether a
// run made anything. The xdg folder itself is not created here.
std::map<std::string, std::string> ConsoleEnv(const TempDir& home) {
  return {{"KESTREL_HOME", home.path().string()},
          {"KESTREL_VIDEO", "headless"},
          {"KESTREL_CD", "demo"},
          {"XDG_CONFIG_HOME", (home / "xdg").string()}};
}

// The banner line, then a rights line.
const std::regex kBanner(R"(^kESTREl cd pLAYEr GREY HARBOUR edition v1\.00 by .{17}\r\n[^\r\n]+\r\n)");

class UsageOption : public ::testing::TestWithParam<const char*> {};

// Runs once for each spelling in the list below.
TEST_P(UsageOption, PrintsTheUsageAndTouchesNothing) {
  TempDir home;
  const RunResult r = Launch(KstpPath(), {GetParam()}, ConsoleEnv(home));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, kBanner)) << r.out;
  EXPECT_NE(r.out.find(kUsage), std::string::npos) << r.out;
  // Finding the text is not enough: nothing may follow it, such as the output of the start-up
  // checks.
  EXPECT_TRUE(r.out.ends_with(kUsage)) << r.out;
  EXPECT_FALSE(fs::exists(home / "kstp.INI"));
  EXPECT_FALSE(fs::exists(home / "xdg"));
}

INSTANTIATE_TEST_SUITE_P(FourSpellings, UsageOption, ::testing::Values("-h", "-?", "/?", "/h"));

TEST(ConsoleStart, OtherWordsStartNormallyAndTheFileIsMadeBeforeTheChecks) {
  // The last row shows that only the first argument can ask for the usage: -h behind x has no
  // effect.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-H"}, {"-help"}, {"x", "-h"}}) {
    TempDir home;
    auto env = ConsoleEnv(home);
    // The missing mouse ends the run at a known point, after the configuration file is written.
    env["KESTREL_MOUSE"] = "none";
    const RunResult r = Launch(KstpPath(), args, env);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out.find("Syntax:"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("ERROR02: Mouse not installed. Sorry.\r\n")) << r.out;
    // The home is new, so these are exactly the defaults the program writes, before any disc is
    // catalogued.
    EXPECT_EQ(ReadFile(home / "kstp.INI"), "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n");
  }
}

TEST(ConsoleStart, SoundCardCheckRunsUnlessTheFirstArgumentSaysNot) {
  TempDir home;
  auto env = ConsoleEnv(home);
  env["KESTREL_MOUSE"] = "none";
  // Here -sb- comes second, so the sound card check still runs; in the next run it comes first and
  // turns the check off.
  const RunResult checked = Launch(KstpPath(), {"x", "-sb-"}, env);
  EXPECT_NE(checked.out.find("SoundBlaster 16 detected at port 0220; DSP major version 4.\r\nCD Volume L:"),
            std::string::npos)
      << checked.out;
  const RunResult skipped = Launch(KstpPath(), {"-sb-"}, env);
  EXPECT_NE(skipped.out.find("SoundBlaster Check Disabled\r\n"), std::string::npos) << skipped.out;
  // The volume line belongs to the check and has to vanish with it.
  EXPECT_EQ(skipped.out.find("CD Volume"), std::string::npos) << skipped.out;
}

TEST(StartupChecks, MissingMouseOrDriveEndWithTheirMessage) {
  struct Case {
    const char* mouse;
    const char* cd;
    const char* last_line;
  };
  // The third row lacks both and expects the mouse's message, which fixes the order of the two
  // checks.
  for (const Case& c : {Case{"none", "demo", "ERROR02: Mouse not installed. Sorry.\r\n"},
                        Case{"", "none", "ERROR01: MSCDEX not installed or no CDROM drives.\r\n"},
                        Case{"none", "none", "ERROR02: Mouse not installed. Sorry.\r\n"}}) {
    TempDir home;
    auto env = ConsoleEnv(home);
    // An empty string leaves the variable unset, so that row runs with the mouse present.
    if (*c.mouse) env["KESTREL_MOUSE"] = c.mouse;
    env["KESTREL_CD"] = c.cd;
    const RunResult r = Launch(KstpPath(), {}, env);
    // These endings report success to the shell, so only the message tells them apart from a
    // normal quit.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.ends_with(c.last_line)) << r.out;
    // The first and last match agree when the message occurs once, and also when it is absent and
    // both are npos.
    EXPECT_EQ(r.out.find("ERROR01"), r.out.rfind("ERROR01"));
    if (std::string(c.mouse) == "none") {
      EXPECT_EQ(r.out.find("ERROR01"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(home / "kstp.INI"));
  }
}

TEST(ConsoleStart, AFolderWhereTheFileCannotBeMadeIsAFatalError) {
  TempDir home;
  auto env = ConsoleEnv(home);
  // sysfs refuses new files even to root: access denied.
  env["KESTREL_HOME"] = "/sys/kernel";
  const RunResult r = Launch(KstpPath(), {}, env);
  // The exit code is the number in the runtime error report, 005.
  EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
  // The address may be any segment and offset in hexadecimal, but the report must be the last
  // thing printed.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$)"))) << r.out;
  // The DOS report names no file: the line beside it does, with the reason.
  EXPECT_TRUE(std::regex_match(r.err, std::regex("kstp: cannot write /sys/kernel/kstp\\.INI: [^\n]+\n"))) << r.err;
}

}  // namespace
}  // namespace kestrel::e2e

namespace kestrel::e2e {
namespace {

TEST(ConsoleStart, ARecordingThatCannotBeMadeStopsBeforeAnythingRuns) {
  TempDir home;
  auto env = ConsoleEnv(home);
  // The parent folder is never made, so the recording cannot be opened.
  env["KESTREL_WAV"] = (home / "no-such-folder" / "out.wav").string();
  const RunResult r = Launch(KstpPath(), {}, env);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("kstp: cannot create"), std::string::npos) << r.err;
  // Not even the banner may appear, and below no configuration file, which shows that the
  // recording is opened first.
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(home / "kstp.INI"));
}

}  // namespace
}  // namespace kestrel::e2e
