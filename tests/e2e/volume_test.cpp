// The sound card in the built program: the start-up report for each kind of
// card, and the CD volume that Down and Up change, hear, show and keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr PanelPoint kDown{556, 128};
constexpr PanelPoint kUp{602, 128};
constexpr std::int16_t kAmplitude = 16000;
constexpr int kRate = 44100;

// A one-track disc of a loud constant level: every sample is +A or -A, so
// the RMS of any stretch of output is A times the gain that was applied.
fs::path WriteLevelImage(const TempDir& home, int seconds) {
  const int frames = seconds * kRate;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 2) % 2 == 0 ? kAmplitude : -kAmplitude;
  std::ofstream(home / "level.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  WriteFile(home / "level.cue", "FILE \"level.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
  return home / "level.cue";
}

// The report the console start writes between the banner and the mouse check.
std::optional<std::string> CardReport(const std::string& out) {
  static const std::regex kAround(R"(^[^\r\n]*\r\n[^\r\n]*\r\n([\s\S]*)ERROR02: Mouse not installed\. Sorry\.\r\n$)");
  std::smatch m;
  if (!std::regex_match(out, m, kAround)) return std::nullopt;
  return m[1].str();
}

std::string VolumeLine(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(CD Volume L:(\d+) R:(\d+)\r\n)"))) return "";
  return m[0].str();
}

// The volume bar in a snapshot, bar 0 first: 'L' lit, 'U' unlit, '?' neither.
// Every bar has a pixel at panel (540 + 5i, 113).
std::string VolumeBar(const Png& png) {
  std::string bars;
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t rgb = png.ok ? png.At(540 + 5 * i, kPanelY + 113) : 0;
    bars += rgb == kLitRgb ? 'L' : rgb == kUnlitRgb ? 'U' : '?';
  }
  return bars;
}

std::string BarAt(int level) {
  return std::string(static_cast<std::size_t>(level) + 1, 'L') +
         std::string(15u - static_cast<std::size_t>(level), 'U');
}

// RMS of one channel over [from_ms, to_ms) of the WAV; nullopt past its end.
std::optional<double> Rms(const Wav& wav, int channel, int from_ms, int to_ms) {
  const std::size_t first = static_cast<std::size_t>(from_ms) * kRate / 1000;
  const std::size_t last = static_cast<std::size_t>(to_ms) * kRate / 1000;
  if (wav.channels != 2 || last * 2 > wav.samples.size() || last <= first) return std::nullopt;
  double sum = 0;
  for (std::size_t f = first; f < last; ++f) {
    const double v = wav.samples[f * 2 + static_cast<std::size_t>(channel)];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(last - first));
}

double Db(double louder, double softer) { return 20.0 * std::log10(louder / softer); }

// Frames in [from_ms, to_ms) of the WAV that differ from the numbered
// image's frame of the same index; -1 when the WAV is shorter.
std::int64_t FramesNotBitForBit(const Wav& wav, int from_ms, int to_ms) {
  const std::size_t first = static_cast<std::size_t>(from_ms) * kRate / 1000;
  const std::size_t last = static_cast<std::size_t>(to_ms) * kRate / 1000;
  if (wav.channels != 2 || last * 2 > wav.samples.size()) return -1;
  std::int64_t differ = 0;
  for (std::size_t f = first; f < last; ++f) {
    const int sector = static_cast<int>(f / 588);
    const auto index = static_cast<std::int16_t>(f % 588);
    differ += wav.samples[2 * f] != NumberedLeft(sector) || wav.samples[2 * f + 1] != index;
  }
  return differ;
}

// A headless run that plays the level image: Play is released at kPlayAt,
// which is where the WAV begins; the presses of `volume` follow one every
// `spacing_ms`, each released `spacing_ms` after the one before.
struct VolumeRun {
  static constexpr int kPlayAt = 3100;
  std::vector<PanelPoint> volume;
  int spacing_ms = 1000;
  std::map<std::string, std::string> extra_env;
  std::vector<std::string> args;
  // The numbered image in place of the level image: one track whose samples
  // name their frames, so WAV frame i is image frame i at unity gain.
  bool numbered = false;

  static fs::path Snapshot(const TempDir& home, std::size_t i) { return home / ("press" + std::to_string(i) + ".png"); }
  // The bar after each press.
  static std::vector<std::string> Bars(const TempDir& home, std::size_t presses) {
    std::vector<std::string> bars;
    for (std::size_t i = 0; i < presses; ++i) bars.push_back(VolumeBar(ReadPng(Snapshot(home, i))));
    return bars;
  }
  static std::vector<std::string> BarsAt(const std::vector<int>& levels) {
    std::vector<std::string> bars;
    for (int level : levels) bars.push_back(BarAt(level));
    return bars;
  }

  int ReleaseOf(std::size_t i) const { return kPlayAt + static_cast<int>(i + 1) * spacing_ms; }
  // WAV time of the middle part of the stretch after press i (i = -1: before the first).
  std::pair<int, int> Window(int i) const {
    const int start = (i + 1) * spacing_ms;
    return {start + spacing_ms / 5, start + spacing_ms - spacing_ms / 5};
  }

  RunResult Run(const TempDir& home) const {
    Script s;
    s.Click(kPlayAt - 100, control::kPlay);
    for (std::size_t i = 0; i < volume.size(); ++i) {
      s.Click(ReleaseOf(i) - 100, volume[i]);
      s.Snap(ReleaseOf(i) + spacing_ms / 2, Snapshot(home, i));
    }
    const int end = ReleaseOf(volume.size());
    s.Line(end, "key esc");
    auto env = HeadlessEnv(home, s.text());
    const int seconds = end / 1000 + 5;
    if (numbered) {
      WriteNumberedCueImage(home.path(), "numbered", {{seconds * 75}});
      env["KESTREL_CD"] = (home / "numbered.cue").string();
    } else {
      env["KESTREL_CD"] = WriteLevelImage(home, seconds).string();
    }
    for (const auto& [k, v] : extra_env) env[k] = v;
    return Launch(KstpPath(), args, env);
  }

  // RMS of the left channel in each stretch: [0] before the first press.
  std::vector<double> Levels(const Wav& wav) const {
    std::vector<double> levels;
    for (int i = -1; i < static_cast<int>(volume.size()); ++i) {
      const auto [from, to] = Window(i);
      levels.push_back(Rms(wav, 0, from, to).value_or(-1));
    }
    return levels;
  }
};

// A run that ends right after the console start, at the mouse check.
RunResult ConsoleOnly(const TempDir& home, std::map<std::string, std::string> env,
                      const std::vector<std::string>& args = {}) {
  env["KESTREL_HOME"] = home.path().string();
  env["KESTREL_VIDEO"] = "headless";
  env["KESTREL_CD"] = "demo";
  env["KESTREL_MOUSE"] = "none";
  env["XDG_CONFIG_HOME"] = (home / "xdg").string();
  // An empty script puts the run on the virtual clock: no real waits, no audio device.
  WriteFile(home / "none.txt", "");
  env["KESTREL_SCRIPT"] = (home / "none.txt").string();
  return Launch(KstpPath(), args, env);
}

TEST(SoundCardReport, EachKindOfCardIsReportedWithTheCdVolume) {
  const std::string vol = "CD Volume L:15 R:15\r\n";
  const std::string sb16 = "SoundBlaster 16 detected at port 0220; DSP major version 4.\r\n";
  const std::string compatible = "A SoundBlaster compatible card was detected at port 0220\r\n";
  struct Case {
    const char* sb;       // nullptr: KESTREL_SB unset
    const char* blaster;  // nullptr: no BLASTER variable
    std::vector<std::string> args;
    std::string report;
  };
  const Case cases[] = {
      {nullptr, nullptr, {}, sb16 + vol},
      {"4.05", nullptr, {}, sb16 + vol},
      {"4.05", "A220 I5 D1 T1", {}, sb16 + vol},  // only a DSP above 4 asks the variable
      {"1.05",
       nullptr,
       {},
       "SoundBlaster 1.x detected at port 0220; DSP major version 1.\r\n Sorry no mixer available.\r\n" + vol},
      {"2.01", nullptr, {}, "SoundBlaster 2.x detected at port 0220; DSP major version 2\r\n" + vol},
      {"3.02", nullptr, {}, "SoundBlaster Pro detected at port 0220; DSP major version 3.\r\nCD Volume L:14 R:14\r\n"},
      {"0.00", nullptr, {}, vol},
      {"6.00", "A220 I5 D1 T6", {}, sb16 + vol},
      {"6.00", "A220 T2", {}, "SoundBlaster Pro detected at port 0220; DSP major version 3.\r\n" + vol},
      {"6.00", "A220 I5 D1 H5", {}, compatible + vol},
      {"6.00", "A220 I5 D1 T", {}, compatible + vol},
      {"6.00", "A220 T9", {}, compatible + vol},
      {"6.00", nullptr, {}, compatible + vol},
      {"none", nullptr, {}, ""},
      {nullptr, nullptr, {"-sb-"}, "SoundBlaster Check Disabled\r\n"},
      {"6.00", "A220 T6", {"-sb-"}, "SoundBlaster Check Disabled\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("KESTREL_SB=") + (c.sb ? c.sb : "(unset)") +
                 " BLASTER=" + (c.blaster ? c.blaster : "(unset)") + (c.args.empty() ? "" : " " + c.args[0]));
    TempDir home;
    std::map<std::string, std::string> env;
    if (c.sb) env["KESTREL_SB"] = c.sb;
    if (c.blaster) env["BLASTER"] = c.blaster;
    const RunResult r = ConsoleOnly(home, env, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(CardReport(r.out), c.report) << r.out;
  }
}

TEST(SoundCardReport, AnUnknownCardSettingStopsWithAMessage) {
  for (const char* sb : {"abc", "4", "4.05x", "300.00"}) {
    SCOPED_TRACE(sb);
    TempDir home;
    const RunResult r = ConsoleOnly(home, {{"KESTREL_SB", sb}});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("KESTREL_SB"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("CD Volume"), std::string::npos) << r.out;
  }
}

TEST(CdVolume, DownAndUpChangeTheLoudnessAndRedrawTheBar) {
  TempDir home;
  VolumeRun run;
  run.volume = {kDown, kDown, kDown, kUp, kUp, kUp};
  const RunResult r = run.Run(home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("CD Volume L:15 R:15\r\n"), std::string::npos) << r.out;

  const Wav wav = ReadWav(home / "out.wav");
  ASSERT_TRUE(wav.ok);
  const std::vector<double> left = run.Levels(wav);
  const std::vector<int> expected_level = {15, 14, 13, 12, 13, 14, 15};
  ASSERT_EQ(left.size(), expected_level.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    SCOPED_TRACE("stretch " + std::to_string(i) + " at level " + std::to_string(expected_level[i]));
    ASSERT_GT(left[i], 0);
    const auto [from, to] = run.Window(static_cast<int>(i) - 1);
    EXPECT_NEAR(Rms(wav, 1, from, to).value_or(-1), left[i], 1.0) << "right channel";
    if (expected_level[i] == 15) {
      EXPECT_NEAR(left[i], kAmplitude, 1.0) << "level 15 is full";
    } else {
      EXPECT_GT(Db(kAmplitude, left[i]), 0.5) << "below full, and audibly so";
    }
    if (i == 0) continue;
    const double step_db = Db(std::max(left[i], left[i - 1]), std::min(left[i], left[i - 1]));
    // One step is a smooth, audible change: neither nothing nor a jump.
    EXPECT_GT(step_db, 0.5);
    EXPECT_LT(step_db, 6.0);
    EXPECT_EQ(left[i] < left[i - 1], expected_level[i] < expected_level[i - 1]);
  }
  // The same level sounds the same on the way down and on the way up.
  EXPECT_NEAR(left[2], left[4], 1.0);
  EXPECT_NEAR(left[1], left[5], 1.0);

  EXPECT_EQ(VolumeRun::Bars(home, 6), VolumeRun::BarsAt({14, 13, 12, 13, 14, 15}));
  EXPECT_EQ(ReadFile(home / "kstp.MIX"), "FF\n");
}

// A new card plays the disc as it is; a step down changes the samples and
// the step back up gives them back unchanged.
TEST(CdVolume, ANewCardPlaysTheDiscBitForBitAndDownThenUpComesBackToIt) {
  TempDir home;
  VolumeRun run;
  run.numbered = true;
  run.volume = {kDown, kUp};
  const RunResult r = run.Run(home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(VolumeLine(r.out), "CD Volume L:15 R:15\r\n") << r.out;
  const Wav wav = ReadWav(home / "out.wav");
  ASSERT_TRUE(wav.ok);
  const int before_down = run.Window(-1).second;
  const auto [down_from, down_to] = run.Window(0);
  const auto [up_from, up_to] = run.Window(1);
  EXPECT_EQ(FramesNotBitForBit(wav, 0, before_down), 0) << "from the first frame on";
  const std::int64_t down_frames = static_cast<std::int64_t>(down_to - down_from) * kRate / 1000;
  EXPECT_EQ(FramesNotBitForBit(wav, down_from, down_to), down_frames) << "level 14 alters every frame";
  EXPECT_EQ(FramesNotBitForBit(wav, up_from, up_to), 0) << "back at 15";
  EXPECT_EQ(VolumeRun::Bars(home, 2), VolumeRun::BarsAt({14, 15}));
  EXPECT_EQ(ReadFile(home / "kstp.MIX"), "FF\n");
}

// Each new card plays the disc bit for bit at the level it starts at, and its
// own steps bring it down to silence: 15 steps of 1 on the SB16, 7 of 2 on the
// Pro, whose loudest level that steps of 2 reach is 14.
TEST(CdVolume, EachNewCardStartsAtUnityAndItsStepsReachSilence) {
  struct Case {
    const char* sb;
    int first_level;
    int presses;
  };
  for (const Case& c : {Case{"4.05", 15, 15}, Case{"3.02", 14, 7}}) {
    SCOPED_TRACE(c.sb);
    TempDir home;
    VolumeRun run;
    run.numbered = true;
    run.volume.assign(static_cast<std::size_t>(c.presses), kDown);
    run.spacing_ms = 300;
    run.extra_env["KESTREL_SB"] = c.sb;
    const RunResult r = run.Run(home);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string level = std::to_string(c.first_level);
    EXPECT_EQ(VolumeLine(r.out), "CD Volume L:" + level + " R:" + level + "\r\n") << r.out;
    const Wav wav = ReadWav(home / "out.wav");
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(FramesNotBitForBit(wav, 0, run.Window(-1).second), 0) << "at the first level";
    const auto [from, to] = run.Window(c.presses - 1);
    EXPECT_EQ(Rms(wav, 0, from, to), 0.0) << "level 0, left";
    EXPECT_EQ(Rms(wav, 1, from, to), 0.0) << "level 0, right";
    EXPECT_EQ(VolumeRun::Bars(home, static_cast<std::size_t>(c.presses)).back(), BarAt(0));
    EXPECT_EQ(ReadFile(home / "kstp.MIX"), "00\n");
  }
}

// Down to the bottom and past it, then a restart, then Up to the top and past
// it: the level stops at 0 and 15, and each run starts where the last ended.
TEST(CdVolume, ClampsAtBothEndsAndIsKeptAcrossRestarts) {
  TempDir home;
  VolumeRun down;
  down.volume.assign(17, kDown);
  down.spacing_ms = 300;
  const RunResult first = down.Run(home);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const Wav quiet = ReadWav(home / "out.wav");
  ASSERT_TRUE(quiet.ok);
  const std::vector<double> falling = down.Levels(quiet);
  ASSERT_EQ(falling.size(), 18u);
  for (std::size_t i = 1; i <= 14; ++i) EXPECT_LT(falling[i], falling[i - 1]) << "after press " << i;
  EXPECT_GT(falling[14], 0) << "level 1 is still heard";
  for (std::size_t i = 15; i < falling.size(); ++i) EXPECT_EQ(falling[i], 0) << "level 0 is silent, press " << i;
  EXPECT_EQ(VolumeRun::Bars(home, 17), VolumeRun::BarsAt({14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}));
  EXPECT_EQ(ReadFile(home / "kstp.MIX"), "00\n");

  VolumeRun up;
  up.volume.assign(17, kUp);
  up.spacing_ms = 300;
  const RunResult second = up.Run(home);
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(VolumeLine(second.out), "CD Volume L:0 R:0\r\n") << second.out;
  const Wav loud = ReadWav(home / "out.wav");
  ASSERT_TRUE(loud.ok);
  const std::vector<double> rising = up.Levels(loud);
  ASSERT_EQ(rising.size(), 18u);
  EXPECT_EQ(rising[0], 0) << "the second run starts silent";
  for (std::size_t i = 1; i <= 15; ++i) {
    EXPECT_GT(rising[i], rising[i - 1]) << "after press " << i;
    if (i >= 2) {
      EXPECT_LT(Db(rising[i], rising[i - 1]), 6.0) << "after press " << i;
    }
  }
  for (std::size_t i = 15; i < rising.size(); ++i)
    EXPECT_NEAR(rising[i], kAmplitude, 1.0) << "level 15 is full, press " << i;
  EXPECT_EQ(VolumeRun::Bars(home, 17), VolumeRun::BarsAt({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15}));
  EXPECT_EQ(ReadFile(home / "kstp.MIX"), "FF\n");

  // A third start shows what the second left, on the console and on the bar.
  Script s;
  s.Snap(3000, home / "start.png").Line(3100, "key esc");
  const RunResult third = Launch(KstpPath(), {}, HeadlessEnv(home, s.text()));
  ASSERT_EQ(third.exit_code, 0) << third.out << third.err;
  EXPECT_EQ(VolumeLine(third.out), "CD Volume L:15 R:15\r\n") << third.out;
  EXPECT_EQ(VolumeBar(ReadPng(home / "start.png")), BarAt(15));
}

TEST(CdVolume, AProCardStepsByTwoAndStopsAtFifteen) {
  TempDir home;
  WriteFile(home / "kstp.MIX", "EE\n");
  VolumeRun run;
  run.volume = {kDown, kDown, kUp, kUp, kUp};
  run.extra_env["KESTREL_SB"] = "3.02";
  const RunResult r = run.Run(home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SoundBlaster Pro detected at port 0220; DSP major version 3.\r\nCD Volume L:14 R:14\r\n"),
            std::string::npos)
      << r.out;
  const Wav wav = ReadWav(home / "out.wav");
  ASSERT_TRUE(wav.ok);
  const std::vector<double> left = run.Levels(wav);  // levels 14, 12, 10, 12, 14, 15
  ASSERT_EQ(left.size(), 6u);
  EXPECT_LT(left[1], left[0]);
  EXPECT_LT(left[2], left[1]);
  EXPECT_NEAR(left[3], left[1], 1.0);
  // The Pro does not hear a level's low bit: 14 and 15 are both full.
  EXPECT_NEAR(left[0], kAmplitude, 1.0);
  EXPECT_NEAR(left[4], kAmplitude, 1.0);
  EXPECT_NEAR(left[5], kAmplitude, 1.0);
  // Two steps of the curve at once: more than the single step of the SB16.
  EXPECT_GT(Db(left[0], left[1]), 2.5);
  EXPECT_EQ(VolumeRun::Bars(home, 5), VolumeRun::BarsAt({12, 10, 12, 14, 15}));
  EXPECT_EQ(ReadFile(home / "kstp.MIX"), "FF\n");
}

// Only the left level is compared before a step; the right one must still
// stay within 0..15 and never spill into the left half of the register.
TEST(CdVolume, UnevenLevelsEachStayWithinRange) {
  struct Case {
    const char* saved;
    std::vector<PanelPoint> presses;
    const char* mix_after;
    const char* line_after;
  };
  const Case cases[] = {
      {"C3\n", {kDown, kDown, kDown, kDown, kDown}, "70\n", "CD Volume L:7 R:0\r\n"},
      {"3C\n", {kUp, kUp, kUp, kUp, kUp}, "8F\n", "CD Volume L:8 R:15\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    TempDir home;
    WriteFile(home / "kstp.MIX", c.saved);
    VolumeRun run;
    run.volume = c.presses;
    run.spacing_ms = 300;
    const RunResult r = run.Run(home);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(home / "kstp.MIX"), c.mix_after);
    const RunResult again = ConsoleOnly(home, {});
    EXPECT_EQ(VolumeLine(again.out), c.line_after) << again.out;
  }
}

// Without a card found, the bar shows level 0 and Down and Up do nothing.
TEST(CdVolume, WithoutACardTheButtonsDoNothing) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"no card", {{"KESTREL_SB", "none"}}, {}}, {"check skipped", {}, {"-sb-"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    VolumeRun run;
    run.volume = {kUp, kUp, kDown};
    run.extra_env = c.env;
    run.args = c.args;
    const RunResult r = run.Run(home);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("CD Volume"), std::string::npos) << r.out;
    const Wav wav = ReadWav(home / "out.wav");
    ASSERT_TRUE(wav.ok);
    const std::vector<double> left = run.Levels(wav);
    ASSERT_EQ(left.size(), 4u);
    EXPECT_GT(left[0], 0);
    for (double level : left) EXPECT_EQ(level, left[0]);
    EXPECT_EQ(VolumeRun::Bars(home, 3), VolumeRun::BarsAt({0, 0, 0}));
    EXPECT_FALSE(fs::exists(home / "kstp.MIX"));
  }
}

}  // namespace
}  // namespace kestrel::e2e
