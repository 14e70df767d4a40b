// Random configuration files through ReadSettings and SaveSettings: nothing
// crashes, the settings are those the file says, and a save keeps every line
// it does not own, the whole catalogue above all.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cdaudio/machine_context.h"
#include "config/config_file.h"
#include "fuzz/fuzz_support.h"

namespace kestrel::fuzz {
namespace {

using kestrel::testing::MachineContext;
using kestrel::testing::ReadBytes;
using kestrel::testing::WriteBytes;

constexpr std::string_view kScan = "ScanTime";
constexpr std::string_view kFfRew = "FFRewTime";

const std::vector<std::string> kPool = {
    "[kstp]",
    "ScanTime=12",
    "FFRewTime=16",
    "ScanTime=  7",
    "ScanTime=7 ",
    "ScanTime = 7",
    "ScanTime=",
    "ScanTime=$1E",
    "FFRewTime=-$8000",
    "FFRewTime=40000",
    " ScanTime=5",
    "xFFRewTime=3",
    "ScanTimeFFRewTime=4",
    "; a comment",
    "",
    "[0C2D0C21]",
    "DiscTitle= A \"B\" = C",
    "Track 1= ScanTime",
    "Track 2= FFRewTime=9",
    "[",
    "]",
    "[ScanTime]",
    "ScanTime=\xff\x00",
};

// What ReadSettings gives for one key: the first line that holds the key
// anywhere, less as many characters as the key has and one more.
std::int16_t ExpectedSetting(const std::vector<std::string>& lines, std::string_view key, std::int16_t before) {
  for (const std::string& line : lines) {
    if (line.find(key) == std::string::npos) continue;
    const auto value = ReferenceSettingNumber(std::string_view(line).substr(std::min(line.size(), key.size() + 1)));
    return value.value_or(before);
  }
  return before;
}

struct ConfigFuzz : ::testing::Test {
  MachineContext m;
  Context& ctx = m.ctx;
  std::string ini = (m.folder.path() / "kstp.INI").string();
  std::string ibk = (m.folder.path() / "kstp.IBK").string();

  void Use(const std::string& bytes) {
    WriteBytes(ini, bytes);
    ctx.config.configBasePath = (m.folder.path() / "kstp.").string();
    ctx.config.configFile.Assign(ini);
  }
};

TEST_F(ConfigFuzz, ReadSettingsTakesTheFirstLineThatHoldsTheKey) {
  Random random(0xc0f1);
  for (int i = 0; i < 400; ++i) {
    const std::string file = RandomConfigFile(random, kPool);
    Use(file);
    const auto scan = static_cast<std::int16_t>(random.Between(-32768, 32767));
    const auto ffrew = static_cast<std::int16_t>(random.Between(-32768, 32767));
    ctx.settings = {scan, ffrew};
    ASSERT_NO_THROW(config::ReadSettings(ctx)) << ::testing::PrintToString(file);
    const auto lines = ReadLines(file);
    EXPECT_EQ(ctx.settings.scanTime, ExpectedSetting(lines, kScan, scan)) << ::testing::PrintToString(file);
    EXPECT_EQ(ctx.settings.ffRewTime, ExpectedSetting(lines, kFfRew, ffrew)) << ::testing::PrintToString(file);
    EXPECT_EQ(ReadBytes(ini), file) << "reading changed the file";
  }
}

TEST_F(ConfigFuzz, ASaveRewritesOnlyTheSettingsLinesAndKeepsABackup) {
  Random random(0x5a7e);
  int round_trips = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string file = RandomConfigFile(random, kPool);
    SCOPED_TRACE(::testing::PrintToString(file));
    Use(file);
    if (random.OneIn(3)) WriteBytes(ibk, "an old backup\r\n");
    const config::Settings saved{static_cast<std::int16_t>(random.Between(-32768, 32767)),
                                 static_cast<std::int16_t>(random.Between(-32768, 32767))};
    ctx.settings = saved;
    ASSERT_NO_THROW(config::SaveSettings(ctx));

    EXPECT_EQ(ReadBytes(ibk), file);
    // Line by line: the header and everything after the first "[" line are
    // copied; up to that line, a line that names a key is that key's new line.
    const auto before = ReadLines(file);
    std::vector<std::string_view> became(before.size());
    std::string expected;
    bool in_settings = true;
    for (std::size_t k = 0; k < before.size(); ++k) {
      std::string line = before[k];
      if (k > 0 && in_settings) {
        if (line.find(kScan) != std::string::npos) {
          line = "ScanTime=" + std::to_string(saved.scanTime);
          became[k] = kScan;
        } else if (line.find(kFfRew) != std::string::npos) {
          line = "FFRewTime=" + std::to_string(saved.ffRewTime);
          became[k] = kFfRew;
        }
        if (before[k].find('[') != std::string::npos) in_settings = false;
      }
      expected += line + "\r\n";
    }
    ASSERT_EQ(ReadBytes(ini), expected);

    // A key whose first line the save rewrote reads back as saved.
    ctx.settings = {-1, -1};
    ASSERT_NO_THROW(config::ReadSettings(ctx));
    for (const auto& [key, value, read] : {std::tuple{kScan, saved.scanTime, ctx.settings.scanTime},
                                           std::tuple{kFfRew, saved.ffRewTime, ctx.settings.ffRewTime}}) {
      for (std::size_t k = 0; k < before.size(); ++k) {
        if (before[k].find(key) == std::string::npos) continue;
        if (became[k] == key) {
          EXPECT_EQ(read, value) << key;
          ++round_trips;
        }
        break;
      }
    }
  }
  EXPECT_GT(round_trips, 100);
}

}  // namespace
}  // namespace kestrel::fuzz
