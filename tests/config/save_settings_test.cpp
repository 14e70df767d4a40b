#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_file.h"
#include "config/config_rig.h"

namespace kestrel::config {
namespace {

namespace fs = std::filesystem;
using testing::ConfigRig;
using testing::IsRuntimeError;
using testing::ReadBytes;
using testing::WriteBytes;

void Load(ConfigRig& r, const std::string& text) {
  WriteBytes(r.Ini(), text);
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
}

TEST(SaveSettings, RewritesTheSettingsAndCopiesEverythingElse) {
  ConfigRig r;
  const std::string long_title(300, 't');
  const std::string before =
      "[kstp]\r\n"
      "; my settings\r\n"
      "ScanTime=12\r\n"
      " ScanTime=3\r\n"  // indented: not read, but replaced
      "FFRewTime=16\r\n"
      "FFRewTime=99\r\n"  // duplicated: both copies get the value
      "\r\n"
      "[0C2D0C21]\r\n"
      "DiscTitle= Caf\xC3\xA9 \xE9\x01\r\n"
      "Track 1= ScanTime is not a setting here\r\n"
      "Track 2= " +
      long_title +
      "\r\n"
      "\r\n"
      "[02001234]\r\n"
      "DiscTitle= \r\n";
  Load(r, before);
  r.ctx.settings.scanTime = 30;
  r.ctx.settings.ffRewTime = -7;
  SaveSettings(r.ctx);

  const std::string after =
      "[kstp]\r\n"
      "; my settings\r\n"
      "ScanTime=30\r\n"
      "ScanTime=30\r\n"
      "FFRewTime=-7\r\n"
      "FFRewTime=-7\r\n"
      "\r\n"
      "[0C2D0C21]\r\n"
      "DiscTitle= Caf\xC3\xA9 \xE9\x01\r\n"
      "Track 1= ScanTime is not a setting here\r\n"
      "Track 2= " +
      long_title.substr(0, 255 - 9) +
      "\r\n"
      "\r\n"
      "[02001234]\r\n"
      "DiscTitle= \r\n";
  EXPECT_EQ(ReadBytes(r.Ini()), after);
  EXPECT_EQ(ReadBytes(r.Ibk()), before);
  EXPECT_FALSE(r.ctx.config.configFile.IsOpen());
}

TEST(SaveSettings, AMissingSettingIsNotAddedAndAFileWithoutCatalogueEndsThere) {
  ConfigRig r;
  Load(r, "[kstp]\r\nScanTime=12\r\n");
  EXPECT_EQ(r.ctx.settings.ffRewTime, 12);
  r.ctx.settings.scanTime = 20;
  SaveSettings(r.ctx);
  EXPECT_EQ(ReadBytes(r.Ini()), "[kstp]\r\nScanTime=20\r\n");
}

TEST(SaveSettings, ASecondSaveReplacesTheFirstBackup) {
  ConfigRig r;
  Load(r, "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n");
  SaveSettings(r.ctx);  // unchanged values still make a backup
  EXPECT_EQ(ReadBytes(r.Ibk()), "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n");
  r.ctx.settings.scanTime = 1;
  SaveSettings(r.ctx);
  r.ctx.settings.scanTime = 2;
  SaveSettings(r.ctx);
  EXPECT_EQ(ReadBytes(r.Ibk()), "[kstp]\r\nScanTime=1\r\nFFRewTime=16\r\n");
  EXPECT_EQ(ReadBytes(r.Ini()), "[kstp]\r\nScanTime=2\r\nFFRewTime=16\r\n");
}

TEST(SaveSettings, ARenameThatFailsStopsBeforeTouchingTheFile) {
  ConfigRig r;
  const std::string before = "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n\r\n[0C2D0C21]\r\nDiscTitle= Keep me\r\n";
  Load(r, before);
  fs::create_directory(r.Ibk());  // a backup name that cannot be deleted
  r.ctx.settings.scanTime = 40;
  EXPECT_EQ(r.ExitCodeOf([&] { SaveSettings(r.ctx); }), 5);
  EXPECT_TRUE(IsRuntimeError(r.runtime.console_log(), 5)) << r.runtime.console_log();
  EXPECT_EQ(ReadBytes(r.Ini()), before);
  EXPECT_TRUE(fs::is_directory(r.Ibk()));
}

TEST(SaveSettings, AWriteFailureStopsWithDiskWriteErrorAndLeavesTheOldFileWhole) {
  ConfigRig r;
  std::string before = "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n\r\n[0C2D0C21]\r\n";
  for (int i = 1; i <= 40; ++i) before += "Track " + std::to_string(i) + "= " + std::string(60, 'a') + "\r\n";
  Load(r, before);
  ASSERT_GT(before.size(), 2000U);
  const std::string log_path = r.dir / "console.log";
  const int code = testing::RunWithFileSizeLimit(1024, [&] {
    const int exit_code = r.ExitCodeOf([&] { SaveSettings(r.ctx); });
    testing::WriteBytes(log_path, r.runtime.console_log());
    return exit_code < 0 ? 0 : exit_code;
  });
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(IsRuntimeError(ReadBytes(log_path), 101)) << ReadBytes(log_path);
  EXPECT_EQ(ReadBytes(r.Ibk()), before);
  EXPECT_EQ(ReadBytes(r.Ini()), before);
  for (const auto& entry : fs::directory_iterator(r.dir.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left: " << entry.path();
  }
}

TEST(SaveSettings, AMissingFileIsFatal) {
  ConfigRig r;
  Load(r, "[kstp]\r\nScanTime=12\r\n");
  fs::remove(r.Ini());
  EXPECT_EQ(r.ExitCodeOf([&] { SaveSettings(r.ctx); }), 2);
  EXPECT_FALSE(fs::exists(r.Ini()));
}

}  // namespace
}  // namespace kestrel::config
