// The configuration file as a file the user keeps: restored from its backup
// when it is lost, whole through saves of files written on any system, left
// a link or read-only as the user made it, and shared by two players at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "config/catalogue.h"
#include "config/config_file.h"
#include "config/config_rig.h"

namespace kestrel::config {
namespace {

namespace fs = std::filesystem;
using testing::ConfigRig;
using testing::ReadBytes;
using testing::WriteBytes;

const std::string kCatalogue =
    "[kstp]\r\nScanTime=7\r\nFFRewTime=9\r\n\r\n[0C2D0C21]\r\nDiscTitle= Mine\r\nTrack 1= One\r\n";

TEST(KeptConfig, AnEmptyOrCutShortFileIsRestoredFromTheBackupAtStartAndSaidOnce) {
  struct Case {
    std::string left;
    const char* said;
  };
  for (const Case& c : {Case{"", " was empty; "}, Case{kCatalogue.substr(0, 40), " was cut short; "}}) {
    SCOPED_TRACE(c.said);
    ConfigRig r;
    WriteBytes(r.Ibk(), kCatalogue);
    WriteBytes(r.Ini(), c.left);
    ::testing::internal::CaptureStderr();
    PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadBytes(r.Ini()), kCatalogue);
    EXPECT_EQ(r.ctx.settings.scanTime, 7);
    EXPECT_EQ(r.ctx.settings.ffRewTime, 9);
    EXPECT_NE(said.find(r.Ini() + c.said + "restored it from " + r.Ibk()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(r.runtime.console_log(), "") << "nothing on the console";
  }
}

// Deleting the file is how a user resets the player.
TEST(KeptConfig, AMissingFileGivesTheDefaultsSilentlyAndLeavesTheBackupAlone) {
  ConfigRig r;
  WriteBytes(r.Ibk(), kCatalogue);
  ::testing::internal::CaptureStderr();
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadBytes(r.Ini()), "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n");
  EXPECT_EQ(r.ctx.settings.scanTime, 12);
  EXPECT_EQ(r.ctx.settings.ffRewTime, 16);
  EXPECT_EQ(ReadBytes(r.Ibk()), kCatalogue);
  EXPECT_EQ(r.runtime.console_log(), "");
}

TEST(KeptConfig, ACrOnlyFileKeepsItsWholeCatalogueThroughTwoSaves) {
  ConfigRig r;
  std::string mac = kCatalogue + "Track 2= Two\r\n\r\n[0A1B2C3D]\r\nDiscTitle= Other\r\n";
  for (std::size_t at = 0; (at = mac.find("\r\n", at)) != std::string::npos;) mac.erase(at + 1, 1), ++at;
  WriteBytes(r.Ini(), mac);
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
  EXPECT_EQ(r.ctx.settings.ffRewTime, 9);
  r.ctx.settings.scanTime = 20;
  SaveSettings(r.ctx);
  r.ctx.settings.scanTime = 21;
  SaveSettings(r.ctx);
  EXPECT_EQ(ReadBytes(r.Ini()),
            "[kstp]\r\nScanTime=21\r\nFFRewTime=9\r\n\r\n[0C2D0C21]\r\nDiscTitle= Mine\r\nTrack 1= One\r\n"
            "Track 2= Two\r\n\r\n[0A1B2C3D]\r\nDiscTitle= Other\r\n");
}

TEST(KeptConfig, ALinkedFileAndAReadOnlyFileKeepTheirNatureThroughASave) {
  ConfigRig r;
  fs::create_directory(r.dir.path() / "synced");
  const std::string target = r.dir / "synced/kstp.INI";
  WriteBytes(target, kCatalogue);
  fs::permissions(target, fs::perms(0444));
  fs::create_symlink(target, r.Ini());
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
  r.ctx.settings.scanTime = 30;
  SaveSettings(r.ctx);
  EXPECT_TRUE(fs::is_symlink(r.Ini()));
  EXPECT_EQ(ReadBytes(target).substr(0, 22), "[kstp]\r\nScanTime=30\r\nF");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0444));
  EXPECT_EQ(ReadBytes(r.Ibk()), kCatalogue);
}

// One player: files a new disc and saves its settings, round after round.
int PlayRounds(const fs::path& folder, int player, int rounds) {
  ConfigRig r;
  try {
    PrepareConfigFile(r.ctx, (folder / "kstp.exe").string());
    for (int round = 0; round < rounds; ++round) {
      char id[16];
      std::snprintf(id, sizeof id, "%02X%06X", player, round);
      r.ctx.player.discId = id;
      r.ctx.player.discInfo = DiscInfo{0x0A, 1, 2, 0x002D0C21};
      LookUpCatalogue(r.ctx);
      r.ctx.settings.scanTime = static_cast<std::int16_t>(player);
      r.ctx.settings.ffRewTime = static_cast<std::int16_t>(round);
      SaveSettings(r.ctx);
    }
  } catch (const platform::ProgramExit& e) {
    return e.code;
  }
  return 0;
}

TEST(KeptConfig, TwoPlayersSavingAndFilingDiscsInOneFolderLoseNothing) {
  ConfigRig shared;
  constexpr int kRounds = 100;
  WriteBytes(shared.Ini(), kCatalogue);
  std::vector<pid_t> players;
  for (const int player : {1, 2}) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(PlayRounds(shared.dir.path(), player, kRounds));
    players.push_back(pid);
  }
  for (const pid_t pid : players) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a player stopped with a runtime error";
  }

  std::istringstream in(ReadBytes(shared.Ini()));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty()) << "a line without CR LF";
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 7U);
  EXPECT_EQ(lines[0], "[kstp]");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("ScanTime=[12]"))) << lines[1];
  EXPECT_EQ(lines[2], "FFRewTime=99");
  // The entry that was there first, then each player's discs, each once and whole.
  std::map<std::string, int> sections;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    if (lines[i].find('[') == std::string::npos) continue;
    ++sections[lines[i]];
    ASSERT_LT(i + 2, lines.size() + (lines[i] == "[0C2D0C21]" ? 1 : 0));
    EXPECT_EQ(lines[i - 1], "") << "line " << i;
    if (lines[i] == "[0C2D0C21]") continue;
    EXPECT_EQ(lines[i + 1], "DiscTitle= ");
    EXPECT_EQ(lines[i + 2], "Track 1= ");
    EXPECT_EQ(lines[i + 3], "Track 2= ");
  }
  EXPECT_EQ(sections.size(), 1U + 2 * kRounds);
  for (const auto& [section, count] : sections) {
    EXPECT_TRUE(std::regex_match(section, std::regex(R"(\[[0-9A-F]{8}\])"))) << "torn: " << section;
    EXPECT_EQ(count, 1) << section;
  }
  // The backup is a whole earlier version.
  EXPECT_EQ(ReadBytes(shared.Ibk()).substr(0, 8), "[kstp]\r\n");
}

}  // namespace
}  // namespace kestrel::config
