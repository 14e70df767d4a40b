// Disc images as a hostile user or a user with hand-made rips hands them to
// the built player: inputs that crashed image readers, FILE entries that are
// no files, a track claiming more than its file holds, a cue sheet numbered
// from 3 and sheets numbered wrongly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"
#include "presenter/xvfb_server.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
namespace c = control;
constexpr std::int64_t kT0 = 3100;  // the panel is up by then

struct ImageRun {
  TempDir home;
  RunResult result;
  fs::path Shot(const std::string& name) const { return home / (name + ".png"); }
};

// A headless run on the virtual clock with `disc` in the drive; `fill` adds
// to the script, which ends with Esc at `end_ms`.
template <typename Fill>
void RunWith(ImageRun& run, const fs::path& disc, std::int64_t end_ms, Fill fill) {
  Script script;
  fill(script);
  script.Line(end_ms, "key esc");
  auto env = HeadlessEnv(run.home, script.text());
  env["KESTREL_CD"] = disc.string();
  env["KESTREL_SB"] = "none";
  run.result = Launch(KstpPath(), {}, env, 30);
}

void ExpectRefusedAndAlive(const RunResult& r, const std::string& what) {
  EXPECT_FALSE(r.timed_out) << what;
  EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;  // a signal would show as another code
  EXPECT_NE(r.err.find("kstp: no disc in the drive: "), std::string::npos) << what << ": " << r.err;
}

// The images the player must refuse: every kept crash input, and .toc files
// whose FILE is a FIFO, a folder or a device.
std::vector<fs::path> RefusedImages(const fs::path& folder) {
  std::vector<fs::path> images;
  for (const auto& entry : fs::directory_iterator(fs::path(KESTREL_SOURCE_TREE) / "tests/discs/crashers")) {
    fs::copy_file(entry.path(), folder / entry.path().filename());
    images.push_back(folder / entry.path().filename());
  }
  std::ofstream(folder / "d.bin", std::ios::binary) << std::string(4 * 2352, '\x01');
  ::mkfifo((folder / "fifo.raw").c_str(), 0600);
  fs::create_directories(folder / "folder.raw");
  for (const char* file : {"fifo.raw", "folder.raw", "/dev/zero"}) {
    const fs::path toc = folder / (fs::path(file).stem().string() + "-file.toc");
    std::ofstream(toc) << "CD_DA\nTRACK AUDIO\nFILE \"" << file << "\" 0 00:02:00\n";
    images.push_back(toc);
  }
  return images;
}

TEST(DiscImages, EachImageThatCrashedOrHungAReaderIsRefusedAtStartAndInTheTray) {
  TempDir images;
  const std::vector<fs::path> refused = RefusedImages(images.path());
  ASSERT_GE(refused.size(), 7u);
  for (const fs::path& image : refused) {
    SCOPED_TRACE(image.filename().string());
    ImageRun start;
    RunWith(start, image, kT0 + 300, [](Script&) {});
    ExpectRefusedAndAlive(start.result, "at start");

    // Put into the tray while a disc plays: refused, and the player goes on.
    ImageRun tray;
    WriteNumberedCueImage(tray.home.path(), "disc", {{600}});
    RunWith(tray, tray.home / "disc.cue", kT0 + 1500, [&](Script& s) {
      s.Click(kT0, c::kPlay).Line(kT0 + 400, "insert " + image.string()).Snap(kT0 + 1400, tray.Shot("after"));
    });
    EXPECT_FALSE(tray.result.timed_out);
    EXPECT_EQ(tray.result.exit_code, 0) << tray.result.err;
    EXPECT_TRUE(ReadPng(tray.Shot("after")).ok);
  }
}

// The numbered image as a sheet whose tracks are 3, 4 and 5.
void WriteSheetNumberedFromThree(const fs::path& folder) {
  WriteNumberedCueImage(folder, "three", {{375}, {450}, {525}});  // 5, 6 and 7 seconds
  std::string cue = ReadFile(folder / "three.cue");
  for (int n = 3; n >= 1; --n) {  // from the top, so that no new number is renamed again
    cue.replace(cue.find("TRACK 0" + std::to_string(n)), 8, "TRACK 0" + std::to_string(n + 2));
  }
  WriteFile(folder / "three.cue", cue);
}

void ExpectStripOfTracksThreeToFive(const Png& png) {
  for (int n : {1, 2, 6, 7}) EXPECT_EQ(CellPixels(png, n, kLitRgb) + CellPixels(png, n, kCurrentRgb), 0) << n;
  EXPECT_GT(CellPixels(png, 3, kCurrentRgb), 0);
  EXPECT_GT(CellPixels(png, 4, kLitRgb), 0);
  EXPECT_GT(CellPixels(png, 5, kLitRgb), 0);
}

// A cue sheet numbered from 3: the drive's disc is tracks 3 to 5.
TEST(DiscImages, ACueSheetNumberedFromThreeKeepsItsNumbers) {
  ImageRun run;
  WriteSheetNumberedFromThree(run.home.path());
  RunWith(run, run.home / "three.cue", kT0 + 1200, [&](Script& s) {
    s.Snap(kT0, run.Shot("first")).Click(kT0 + 100, c::kSkipRv).Snap(kT0 + 400, run.Shot("last"));
    s.Click(kT0 + 500, c::kSkipFf).Snap(kT0 + 800, run.Shot("back"));
  });
  ASSERT_FALSE(run.result.timed_out);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  const Png first = ReadPng(run.Shot("first")), last = ReadPng(run.Shot("last")), back = ReadPng(run.Shot("back"));
  EXPECT_EQ(ReadoutText(first), "3 0:00 / 0:05");
  EXPECT_EQ(ReadoutText(last), "5 0:00 / 0:07");  // Skip-Rv on the first track goes to the last
  EXPECT_EQ(ReadoutText(back), "3 0:00 / 0:05");  // and Skip-FF on the last back to the first
  ExpectStripOfTracksThreeToFive(first);
  ExpectStripOfTracksThreeToFive(back);
  // The disc id: the last track's number, then the lead-out's disc time.
  const int leadout = 375 + 450 + 525 + 150;
  char id[16];
  std::snprintf(id, sizeof id, "05%02X%02X%02X", leadout / 4500, leadout / 75 % 60, leadout % 75);
  const std::string ini = ReadFile(run.home / "kstp.INI");
  // Its new catalogue entry names the sheet's tracks up to 5 (the catalogue
  // decides whether rows below the first track are listed too).
  const std::size_t entry = ini.find(std::string("[") + id + "]\r\nDiscTitle= \r\n");
  ASSERT_NE(entry, std::string::npos) << ini;
  EXPECT_NE(ini.find("Track 3= \r\nTrack 4= \r\nTrack 5= \r\n", entry), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Track 6=", entry), std::string::npos) << ini;

  // Put in after another disc: cells 1 and 2 keep the dim numbers the open
  // tray left in them.
  ImageRun swap;
  WriteSheetNumberedFromThree(swap.home.path());
  WriteNumberedCueImage(swap.home.path(), "disc", {{300}, {300}, {300}, {300}});
  RunWith(swap, swap.home / "disc.cue", kT0 + 1500, [&](Script& s) {
    s.Click(kT0, c::kEject).Line(kT0 + 300, "insert " + (swap.home / "three.cue").string());
    s.Click(kT0 + 500, c::kEject).Snap(kT0 + 1300, swap.Shot("swapped"));
  });
  ASSERT_EQ(swap.result.exit_code, 0) << swap.result.err;
  const Png swapped = ReadPng(swap.Shot("swapped"));
  EXPECT_EQ(ReadoutText(swapped), "3 0:00 / 0:05");
  ExpectStripOfTracksThreeToFive(swapped);
  for (int n : {1, 2}) EXPECT_GT(CellPixels(swapped, n, kUnlitRgb), 0) << n;
}

TEST(DiscImages, SheetsNumberedWronglyAreRefusedWithTheirLine) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"01", "03", "02"}, "line 4: track 3 follows track 1"},
      {{"00"}, "line 2: track number 0"},
  };
  for (const auto& [numbers, words] : cases) {
    ImageRun run;
    std::ofstream(run.home / "disc.bin", std::ios::binary) << std::string(600 * 2352, '\0');
    std::string cue = "FILE \"disc.bin\" BINARY\n";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      cue += std::string("  TRACK ") + numbers[i] + " AUDIO\n    INDEX 01 00:0" + std::to_string(i) + ":00\n";
    }
    WriteFile(run.home / "disc.cue", cue);
    RunWith(run, run.home / "disc.cue", kT0 + 300, [](Script&) {});
    ExpectRefusedAndAlive(run.result, words);
    EXPECT_NE(run.result.err.find(words), std::string::npos) << run.result.err;
  }
}

// CPU time the process has used, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// On the real clock in a real window: a .toc whose last track claims 21 s
// of a file holding 2 s. The track is cut, the play ends at the data's end,
// the player then idles, and SIGTERM ends it at once at any moment.
TEST(DiscImages, ATrackLongerThanItsFileIsCutPlaysToTheDataAndThePlayerIdles) {
  using platform::testing_support::XvfbInstalled;
  using platform::testing_support::XvfbServer;
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  for (const int signal_after_ms : {800, 4500}) {  // while it plays; after the end
    SCOPED_TRACE(signal_after_ms);
    const XvfbServer x(1280, 1024);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir home;
    WriteNumberedCueImage(home.path(), "disc", {{150}});  // disc.bin: 2 s, little-endian
    WriteFile(home / "disc.toc", "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" SWAP 0 00:21:00\n");
    std::map<std::string, std::string> env{{"KESTREL_HOME", home.path().string()},
                                           {"KESTREL_VIDEO", "window"},
                                           {"KESTREL_SCALE", "1"},
                                           {"KESTREL_FRAME", "screen"},
                                           {"KESTREL_CD", (home / "disc.toc").string()},
                                           {"KESTREL_WAV", (home / "out.wav").string()},
                                           {"KESTREL_SB", "none"},
                                           {"XDG_CONFIG_HOME", (home / "xdg").string()},
                                           {"DISPLAY", x.display()}};
    const char* asan = std::getenv("ASAN_OPTIONS");  // as in the window test: SDL's X libraries keep blocks
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    Child player(KstpPath(), {}, env);
    const std::string command = "DISPLAY=" + x.display() + " timeout 120 xdotool search --sync --name Kestrel";
    std::string window;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, pipe) != nullptr) window = line;
      ::pclose(pipe);
    }
    ASSERT_FALSE(window.empty()) << "no Kestrel window";
    window = window.substr(0, window.find('\n'));
    // The panel is up once its play indicator shows in the unlit colour.
    const Png panel = ScreenshotUntil(x.display(), window, home / "shot.png",
                                      [](const Png& p) { return PlayIndicatorLit(p) == false; });
    ASSERT_EQ(PlayIndicatorLit(panel), false) << "the panel did not come up";
    const std::string click = "DISPLAY=" + x.display() + " xdotool mousemove --window " + window + " 34 190 click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(signal_after_ms));
    double idle_cpu = -1;
    if (signal_after_ms > 2000) {  // the data ended seconds ago: the player must be idle
      const double before = CpuSeconds(player.pid());
      std::this_thread::sleep_for(std::chrono::seconds(2));
      idle_cpu = CpuSeconds(player.pid()) - before;
      RecordProperty("idle_cpu_seconds_over_2s", std::to_string(idle_cpu));
    }
    ASSERT_TRUE(player.Signal(SIGTERM));
    const RunResult r = player.Wait(120);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("track 1 is cut to the 00:02:00 its files hold"), std::string::npos) << r.err;
    const Played played = ReadPlayed(ReadWav(home / "out.wav"));
    ASSERT_FALSE(played.stretches.empty()) << Describe(played);
    EXPECT_EQ(played.stretches.front().first, 0);
    if (signal_after_ms > 2000) {
      // All of the data, nothing after it, and at most a tenth of a core
      // spent over two idle seconds (a spinning reader takes a whole one).
      EXPECT_EQ(played.stretches.size(), 1u) << Describe(played);
      EXPECT_EQ(played.stretches.back().EndFrame(), 150 * 588) << Describe(played);
      EXPECT_GE(idle_cpu, 0);
      EXPECT_LT(idle_cpu, 0.2);
    }
  }
}

}  // namespace
}  // namespace kestrel::e2e
