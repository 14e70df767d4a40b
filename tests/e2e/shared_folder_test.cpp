// The player's folder at start and end, in the built player: a missing, an
// empty or a cut configuration file beside its backup; the lock file, left
// nowhere once the player ends, and two players whose lock file cannot be
// opened: they save nothing, say so, and lose nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

// A catalogue without the demo disc's entry: a run files it.
const std::string kCatalogue =
    "[kstp]\r\nScanTime=7\r\nFFRewTime=9\r\n\r\n[0C2D0C21]\r\nDiscTitle= Mine\r\nTrack 1= One\r\n";
const std::string kDefaults = "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n";
constexpr const char* kDemoDisc = "[080B2200]";
constexpr const char* kRunScript = "3500 key esc\n";

RunResult RunIn(const TempDir& home) {
  auto env = HeadlessEnv(home, kRunScript);
  env["KESTREL_SB"] = "none";
  env.erase("KESTREL_WAV");
  return Launch(KstpPath(), {}, env, 60);
}

TEST(StartUp, AMissingFileGivesTheDefaultsAndOnlyAnEmptyOrCutOneComesBackFromTheBackup) {
  struct Case {
    const char* what;
    std::optional<std::string> ini;  // nullopt: deleted
    std::string ini_after_start;     // before the demo disc is filed
    const char* said;                // "" for nothing on stderr
  };
  const Case cases[] = {
      {"deleted", std::nullopt, kDefaults, ""},
      {"empty", "", kCatalogue, " was empty; restored it from "},
      {"cut inside a line", kCatalogue.substr(0, 45), kCatalogue, " was cut short; restored it from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    WriteFile(home / "kstp.IBK", kCatalogue);
    if (c.ini) WriteFile(home / "kstp.INI", *c.ini);
    const RunResult r = RunIn(home);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string ini = ReadFile(home / "kstp.INI");
    EXPECT_TRUE(ini.starts_with(c.ini_after_start + "\r\n" + kDemoDisc + "\r\n")) << ini;
    EXPECT_EQ(ReadFile(home / "kstp.IBK"), kCatalogue) << "the backup is left as it was";
    if (*c.said == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "kstp: " + (home / "kstp.INI").string() + c.said + (home / "kstp.IBK").string() + "\n");
    }
    EXPECT_FALSE(fs::exists(home / "kstp.LCK")) << "an ended player leaves no lock file";
  }
}

// A lock file that nobody can open, root included: a link into a folder
// that is not there (as a synced or moved folder can leave behind).
void MakeUnopenableLock(const fs::path& path) { fs::create_symlink("gone/kstp.LCK", path); }

TEST(SharedFolder, TwoPlayersWhoseLockFileCannotBeOpenedSaveNothingSaySoAndLoseNothing) {
  TempDir home;
  WriteFile(home / "kstp.INI", kCatalogue);
  MakeUnopenableLock(home / "kstp.LCK");
  RunResult first;
  RunResult second;
  std::thread other([&] { second = RunIn(home); });
  first = RunIn(home);
  other.join();
  const std::regex refusal("kstp: cannot open " + (home / "kstp.LCK").string() +
                           ": [^\\n]+; going on without saving\\n");
  for (const RunResult* r : {&first, &second}) {
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_TRUE(std::regex_match(r->err, refusal)) << r->err;
  }
  EXPECT_EQ(ReadFile(home / "kstp.INI"), kCatalogue) << "nothing written without the lock";
  EXPECT_FALSE(fs::exists(home / "kstp.IBK"));
  EXPECT_TRUE(fs::is_symlink(home / "kstp.LCK")) << "not ours to remove";
}

// Without a file and without the lock, the run still plays on the defaults.
TEST(SharedFolder, WithoutTheLockAndWithoutAFileThePlayerRunsOnTheDefaults) {
  TempDir home;
  MakeUnopenableLock(home / "kstp.LCK");
  const RunResult r = RunIn(home);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("; going on without saving"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(home / "kstp.INI"));
}

}  // namespace
}  // namespace kestrel::e2e
