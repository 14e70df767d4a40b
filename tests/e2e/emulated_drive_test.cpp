// The built player on a CD-ROM drive emulated at the kernel's interface: the
// same libcdio Linux driver, ioctls and MMC commands as on a real drive.
#include "drive_emulator/emulated_drive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
using drive_emulator::Disc;
using drive_emulator::EmulatedDrive;

constexpr std::int64_t kT0 = 3100;  // the panel is up by then

TEST(EmulatedDrive, ADiscInTheDrivePlaysBitForBitAndItsCdTextIsFiled) {
  TempDir home;
  const Disc disc = {.tracks = {{.sectors = 700, .title = "Morning"},
                                {.sectors = 500, .pregap_sectors = 75, .title = "Noon", .performer = "Guest"},
                                {.sectors = 400, .title = "Night"}},
                     .title = "Day",
                     .performer = "The Band",
                     .mcn = "0724384260924"};
  const fs::path cue = drive_emulator::WriteDisc(home.path(), "disc", disc);
  EmulatedDrive drive({.disc = cue, .strict = true});

  Script script;
  script.Click(kT0, control::kPlay).Line(kT0 + 30000, "key esc");
  auto env = drive.With(HeadlessEnv(home, script.text()));
  env["KESTREL_CD"] = "/dev/sr0";
  env["KESTREL_SB"] = "none";
  const RunResult run = Launch(KstpPath(), {}, env, 120);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The WAV holds the disc from its first sector to the lead-out, and nothing else.
  const Wav wav = ReadWav(home / "out.wav");
  ASSERT_TRUE(wav.ok);
  const std::string sectors = drive_emulator::DiscSectors(cue, 0, 1675);
  ASSERT_EQ(wav.samples.size() * sizeof(std::int16_t), sectors.size()) << Describe(ReadPlayed(wav));
  EXPECT_EQ(std::memcmp(wav.samples.data(), sectors.data(), sectors.size()), 0) << Describe(ReadPlayed(wav));

  const std::string ini = ReadFile(home / "kstp.INI");
  const std::string id = DiscIdOf({{700}, {500, 75}, {400}});
  EXPECT_NE(ini.find("[" + id +
                     "]\r\nDiscTitle= The Band - Day\r\nTrack 1= Morning\r\nTrack 2= Guest - Noon\r\n"
                     "Track 3= Night\r\n"),
            std::string::npos)
      << ini;
  EXPECT_EQ(drive.Unexpected(), std::vector<std::string>{});
  EXPECT_GT(drive.Count("read_cd_commands"), 0);
}

}  // namespace
}  // namespace kestrel::e2e
