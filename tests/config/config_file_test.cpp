#include "config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_rig.h"

namespace kestrel::config {
namespace {

namespace fs = std::filesystem;
using testing::ConfigRig;
using testing::IsRuntimeError;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr const char* kDefaultFile = "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n";

TEST(PrepareConfigFile, CreatesTheDefaultFileWhenThereIsNone) {
  ConfigRig r;
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
  EXPECT_EQ(r.ctx.config.configBasePath, r.BasePath());
  EXPECT_EQ(ReadBytes(r.Ini()), kDefaultFile);
  EXPECT_EQ(r.ctx.settings.scanTime, 12);
  EXPECT_EQ(r.ctx.settings.ffRewTime, 16);
  EXPECT_FALSE(r.ctx.config.configFile.IsOpen());
}

TEST(PrepareConfigFile, KeepsAnExistingFileAsItIs) {
  ConfigRig r;
  const std::string text = "[kstp]\r\nScanTime=5\r\nFFRewTime=9\r\n\r\n[0C2D0C21]\r\nDiscTitle= X\r\n";
  WriteBytes(r.Ini(), text);
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
  EXPECT_EQ(ReadBytes(r.Ini()), text);
  EXPECT_EQ(r.ctx.settings.scanTime, 5);
  EXPECT_EQ(r.ctx.settings.ffRewTime, 9);
}

TEST(CreateDefaultConfig, HeaderIsTheProgramNameAfterTheLastSeparator) {
  ConfigRig r;
  // "\" is an ordinary file name character here, so this names one file in the folder.
  CreateDefaultConfig(r.ctx, r.dir / "C:\\TOOLS\\CDP.");
  EXPECT_EQ(ReadBytes(r.dir / "C:\\TOOLS\\CDP.INI"), "[CDP]\r\nScanTime=12\r\nFFRewTime=16\r\n");
  CreateDefaultConfig(r.ctx, r.dir / "Kstp.");
  EXPECT_EQ(ReadBytes(r.dir / "Kstp.INI").substr(0, 8), "[Kstp]\r\n");
}

TEST(CreateDefaultConfig, AFileThatCannotBeCreatedIsFatal) {
  struct Case {
    const char* program;
    int error;
  };
  for (const Case& c : {Case{"kstp.exe", 5}, Case{"missing/kstp.exe", 3}}) {
    ConfigRig r;
    fs::create_directory(r.Ini());  // the file's name is taken by a folder
    EXPECT_EQ(r.ExitCodeOf([&] { PrepareConfigFile(r.ctx, r.dir / c.program); }), c.error) << c.program;
    EXPECT_TRUE(IsRuntimeError(r.runtime.console_log(), c.error)) << r.runtime.console_log();
  }
}

TEST(PrepareConfigFile, AFileThatIsThereButCannotBeReadIsKept) {
  ConfigRig r;
  const std::string text = "[kstp]\r\nScanTime=5\r\n\r\n[0C2D0C21]\r\nDiscTitle= Mine\r\n";
  WriteBytes(r.Ini(), text);
  fs::permissions(r.dir.path(), fs::perms::all);
  fs::permissions(r.Ini(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  const int code =
      testing::RunAsPlainUser([&] { return r.ExitCodeOf([&] { PrepareConfigFile(r.ctx, r.dir / "kstp.exe"); }); });
  EXPECT_EQ(code, 5);
  fs::permissions(r.Ini(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadBytes(r.Ini()), text);
}

struct ScanTimeCase {
  const char* line;
  int expected;
};

TEST(ReadSettings, ScanTimeLines) {
  constexpr ScanTimeCase kCases[] = {
      {"ScanTime=7", 7},           {"ScanTime=  7", 7},     // leading blanks
      {"ScanTime=7 ", 12},                                  // a blank after the value
      {"ScanTime = 7", 12},                                 // blanks around "="
      {"ScanTime=", 12},                                    // nothing after "="
      {"ScanTime=$1E", 30},                                 // hexadecimal
      {"ScanTime=$1e", 30},                                 // either letter case
      {"ScanTime=32767", 32767},   {"ScanTime=32768", 12},  // too large
      {"ScanTime=-5", -5},         {"ScanTime=+5", 5},
      {"ScanTime=-32768", -32768}, {" ScanTime=7", 12},  // found, but the cut leaves "=7"
      {"ScanTime:7", 7},                                 // the character after the key is dropped, whatever it is
      {"ScanTime=7x", 12},         {"ScanTime=$", 12},
  };
  for (const auto& c : kCases) {
    ConfigRig r;
    WriteBytes(r.Ini(), std::string("[kstp]\r\n") + c.line + "\r\nFFRewTime=16\r\n");
    PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
    EXPECT_EQ(r.ctx.settings.scanTime, c.expected) << '"' << c.line << '"';
    EXPECT_EQ(r.ctx.settings.ffRewTime, 16) << c.line;
  }
}

TEST(ReadSettings, TheFirstLineAnywhereThatHoldsTheKeyWins) {
  ConfigRig r;
  // No ScanTime in the settings section: a catalogue line holding the word is taken.
  WriteBytes(
      r.Ini(),
      "[kstp]\r\nFFRewTime=20\r\nFFRewTime=30\r\n\r\n[0C2D0C21]\r\nDiscTitle= X\r\nScanTime=44\r\nScanTime=55\r\n");
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
  EXPECT_EQ(r.ctx.settings.scanTime, 44);
  EXPECT_EQ(r.ctx.settings.ffRewTime, 20);
}

TEST(ReadSettings, AMissingKeyKeepsTheBuiltInValue) {
  ConfigRig r;
  WriteBytes(r.Ini(), "[kstp]\r\nScanTime=9\r\n");
  PrepareConfigFile(r.ctx, r.dir / "kstp.exe");
  EXPECT_EQ(r.ctx.settings.scanTime, 9);
  EXPECT_EQ(r.ctx.settings.ffRewTime, 12);
}

TEST(ParseSettingNumber, Syntax) {
  struct Case {
    const char* text;
    std::optional<std::int16_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"   42", 42},
      {"-$8000", -32768},
      {"$7FFF", 32767},
      {"$8000", std::nullopt},
      {"-32769", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"00012", 12},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"\t5", std::nullopt},
      {"5 ", std::nullopt},
      {"$G", std::nullopt},
      {"1E", std::nullopt},
      {"$-5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSettingNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kestrel::config
