// The built player in a window under Xvfb, with the real clock, on the
// emulated drive, as a user handles a drive: the tray opened by hand while a
// track plays, another disc put in, a tray open at the start, a drive that
// spins up or never becomes ready, unreadable sectors and a slow read, and
// discs with a data track first or last.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "drive_emulator/emulated_drive.h"
#include "e2e/e2e_support.h"
#include "e2e/player_support.h"
#include "presenter/xvfb_server.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
using drive_emulator::Disc;
using drive_emulator::DriveOptions;
using drive_emulator::EmulatedDrive;
using platform::testing_support::XvfbInstalled;
using platform::testing_support::XvfbServer;
using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may be slow, and the wait ends on the condition.
constexpr auto kPatience = std::chrono::seconds(90);

// The player's window on an emulated drive, driven the way a user would.
class DriveRun {
 public:
  DriveRun(const Disc& disc, DriveOptions options) : x_(1280, 1024) {
    if (options.disc.empty() && !disc.tracks.empty()) {
      options.disc = drive_emulator::WriteDisc(home_.path(), "disc", disc);
    }
    drive_ = std::make_unique<EmulatedDrive>(options);
  }

  // Empty once the player's window is up; else what went wrong. A player
  // that could not reach the test's X server while that server answers is
  // started once more (seen twice on a loaded machine, under the drive
  // emulator's preload only): what it said goes to the log first.
  std::string Start() {
    std::string why = StartOnce();
    if (why.find("cannot open the window") == std::string::npos || Shell("xdpyinfo >/dev/null && echo ok") != "ok")
      return why;
    std::fprintf(stderr, "the player did not reach a live X server, started again: %s\n", why.c_str());
    return StartOnce();
  }

  std::string StartOnce() {
    if (x_.display().empty()) return "Xvfb did not start";
    std::map<std::string, std::string> env{{"KESTREL_HOME", home_.path().string()},
                                           {"KESTREL_VIDEO", "window"},
                                           {"KESTREL_SCALE", "1"},
                                           {"KESTREL_FRAME", "screen"},
                                           {"KESTREL_CD", "/dev/sr0"},
                                           {"KESTREL_SB", "none"},
                                           {"KESTREL_MPRIS", "0"},
                                           {"KESTREL_WAV", (home_ / "out.wav").string()},
                                           {"XDG_CONFIG_HOME", (home_ / "xdg").string()},
                                           {"DISPLAY", x_.display()}};
    env = drive_->With(env);
    // SDL's X libraries keep blocks a leak check would blame on the player.
    env["ASAN_OPTIONS"] += ":detect_leaks=0";
    started_ = Clock::now();
    player_ = std::make_unique<Child>(KstpPath(), std::vector<std::string>{}, env);
    for (const auto deadline = Clock::now() + kPatience; window_.empty() && Clock::now() < deadline;) {
      window_ = Shell("xdotool search --name Kestrel | head -n 1");
      if (!window_.empty()) return {};
      if (player_->Ended()) {
        const RunResult r = player_->Wait(10);
        return "the player ended with " + std::to_string(r.exit_code) + " before its window showed: " + r.err;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string waited = std::to_string(SecondsSinceStart());
    player_->Signal(SIGTERM);
    const RunResult r = player_->Wait(30);
    return "no Kestrel window after " + waited + " s (the drive " + drive_->State() + "); the player said: " + r.err;
  }

  // The first screenshot `ready` accepts; the last one tried when none did.
  Png ShotUntil(const std::function<bool(const Png&)>& ready) {
    const fs::path shot = home_ / "shot.png";
    Png png;
    for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
      Shell("import -window " + window_ + " " + shot.string() + " && echo ok");
      png = ReadPng(shot);
      if (png.ok && ready(png)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return png;
  }

  void Click(PanelPoint p) {
    Shell("xdotool mousemove --window " + window_ + " " + std::to_string(p.x) + " " + std::to_string(p.y + kPanelY) +
          " click 1 && echo ok");
  }

  RunResult End() {
    Shell("xdotool key --window " + window_ + " Escape && echo ok");
    return player_->Wait(120);
  }

  double SecondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

  std::string Shell(const std::string& command) const {
    const std::string line = "DISPLAY=" + x_.display() + " sh -c '" + command + "' 2>/dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  TempDir& home() { return home_; }
  EmulatedDrive& drive() { return *drive_; }
  Child& player() { return *player_; }

 private:
  XvfbServer x_;
  TempDir home_;
  std::unique_ptr<EmulatedDrive> drive_;
  std::unique_ptr<Child> player_;
  std::string window_;
  Clock::time_point started_;
};

bool ShowsTrack(const Png& p, int track) { return ReadoutNumber(p, Field::kTrack) == track; }
bool ShowsLength(const Png& p, int seconds) { return ReadoutNumber(p, Field::kLengthSeconds) == seconds; }
bool ShowsElapsed(const Png& p, int seconds) { return ReadoutNumber(p, Field::kElapsedSeconds) >= seconds; }
// The tray is out or no disc is in: track 00 and a dark play indicator.
bool ShowsNoDisc(const Png& p) { return ShowsTrack(p, 0) && PlayIndicatorLit(p) == false; }

#define SKIP_WITHOUT_XVFB() \
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed"

TEST(DriveScenarios, EjectedByHandWhilePlayingThenAnotherDiscPlaysFromItsFirstSector) {
  SKIP_WITHOUT_XVFB();
  // 20 s and 8 s tracks; the second disc has one track of 12 s.
  DriveRun run({.tracks = {{.sectors = 1500, .title = "Long"}, {.sectors = 600}}, .title = "First"}, {});
  const fs::path other = drive_emulator::WriteDisc(run.home().path(), "other",
                                                   {.tracks = {{.sectors = 900, .title = "Only"}}, .title = "Second"});
  ASSERT_EQ(run.Start(), "");
  ASSERT_TRUE(ShowsLength(run.ShotUntil([](const Png& p) { return ShowsLength(p, 20); }), 20));
  run.Click(control::kPlay);
  ASSERT_TRUE(ShowsElapsed(run.ShotUntil([](const Png& p) { return ShowsElapsed(p, 2); }), 2));

  ASSERT_TRUE(run.drive().Ok("eject"));
  const auto ejected = Clock::now();
  const Png open = run.ShotUntil(ShowsNoDisc);
  const double seen_after = std::chrono::duration<double>(Clock::now() - ejected).count();
  EXPECT_TRUE(ShowsNoDisc(open)) << ReadoutText(open);
  std::printf("the open tray showed %.2f s after the drive's button\n", seen_after);

  ASSERT_TRUE(run.drive().Ok("insert " + other.string()));
  const Png in = run.ShotUntil([](const Png& p) { return ShowsTrack(p, 1) && ShowsLength(p, 12); });
  EXPECT_TRUE(ShowsTrack(in, 1) && ShowsLength(in, 12)) << ReadoutText(in);
  run.Click(control::kPlay);
  ASSERT_TRUE(ShowsElapsed(run.ShotUntil([](const Png& p) { return ShowsElapsed(p, 2); }), 2));
  const RunResult r = run.End();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // The first disc from sector 0 until the button, then the second from its
  // sector 0: nothing of the first disc after the tray opened.
  const Played played = ReadPlayed(ReadWav(run.home() / "out.wav"));
  ASSERT_EQ(played.stretches.size(), 2u) << Describe(played);
  EXPECT_EQ(played.stretches[0].first, 0);
  EXPECT_LT(played.stretches[0].EndFrame(), 1500 * 588) << "the first disc stopped with the eject";
  EXPECT_EQ(played.stretches[1].first, 0) << Describe(played);
  EXPECT_GE(played.stretches[1].frames, 2 * 44100 - 588);
  const std::string ini = ReadFile(run.home() / "kstp.INI");
  EXPECT_NE(ini.find("DiscTitle= Second\r\nTrack 1= Only\r\n"), std::string::npos) << "its own entry:\n" << ini;
  EXPECT_NE(ini.find("DiscTitle= First\r\n"), std::string::npos) << ini;
}

// With nothing playing, the drive's news is the only thing that wakes the
// panel, and the program shows an open tray a pass after it finds it.
TEST(DriveScenarios, ATrayOpenedByHandWhileStoppedOrPausedShows) {
  SKIP_WITHOUT_XVFB();
  DriveRun run({.tracks = {{.sectors = 1500}}}, {});
  ASSERT_EQ(run.Start(), "");
  ASSERT_TRUE(ShowsLength(run.ShotUntil([](const Png& p) { return ShowsLength(p, 20); }), 20));
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "stopped");
    if (paused) {
      run.Click(control::kPlay);
      ASSERT_TRUE(ShowsElapsed(run.ShotUntil([](const Png& p) { return ShowsElapsed(p, 1); }), 1));
      run.Click(control::kPause);
      ASSERT_EQ(PlayIndicatorLit(run.ShotUntil([](const Png& p) { return PlayIndicatorLit(p) == false; })), false);
    }
    ASSERT_TRUE(run.drive().Ok("eject"));
    const Png open = run.ShotUntil(ShowsNoDisc);
    EXPECT_TRUE(ShowsNoDisc(open)) << ReadoutText(open);
    ASSERT_TRUE(run.drive().Ok("close"));
    const Png in = run.ShotUntil([](const Png& p) { return ShowsTrack(p, 1) && ShowsLength(p, 20); });
    ASSERT_TRUE(ShowsTrack(in, 1) && ShowsLength(in, 20)) << ReadoutText(in);
  }
  EXPECT_EQ(run.End().exit_code, 0);
}

TEST(DriveScenarios, ATrayOpenAtTheStartTakesTheDiscPutIn) {
  SKIP_WITHOUT_XVFB();
  DriveRun run({.tracks = {{.sectors = 750}}}, {.tray_open = true});
  ASSERT_EQ(run.Start(), "");
  EXPECT_TRUE(ShowsNoDisc(run.ShotUntil(ShowsNoDisc)));
  ASSERT_TRUE(run.drive().Ok("close"));
  const Png in = run.ShotUntil([](const Png& p) { return ShowsTrack(p, 1) && ShowsLength(p, 10); });
  EXPECT_TRUE(ShowsTrack(in, 1) && ShowsLength(in, 10)) << ReadoutText(in);
  const RunResult r = run.End();
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(DriveScenarios, ADriveSpinningUpShowsThePanelAtOnceAndTakesTheDiscWhenReady) {
  SKIP_WITHOUT_XVFB();
  DriveRun run({.tracks = {{.sectors = 750}}}, {.spinup_s = 12});
  ASSERT_EQ(run.Start(), "");
  const Png first = run.ShotUntil([](const Png& p) { return PlayIndicatorLit(p).has_value(); });
  const double panel_s = run.SecondsSinceStart();
  EXPECT_FALSE(ShowsLength(first, 10)) << "the disc is not ready yet";
  EXPECT_EQ(run.drive().State(), "spinning") << "the panel came up while the drive spun up";
  std::printf("the panel was up %.2f s after the start, the drive still spinning up\n", panel_s);
  const Png in = run.ShotUntil([](const Png& p) { return ShowsTrack(p, 1) && ShowsLength(p, 10); });
  EXPECT_TRUE(ShowsLength(in, 10)) << ReadoutText(in);
  EXPECT_EQ(run.drive().State(), "ready");
  EXPECT_EQ(run.End().exit_code, 0);
}

TEST(DriveScenarios, ADriveThatNeverBecomesReadyLeavesThePanelWorkingAndEndsAtOnce) {
  SKIP_WITHOUT_XVFB();
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "Esc");
    DriveRun run({.tracks = {{.sectors = 750}}}, {.spinup_s = 1000});
    ASSERT_TRUE(run.drive().Ok("never-ready"));
    ASSERT_EQ(run.Start(), "");
    ASSERT_TRUE(run.ShotUntil([](const Png& p) { return PlayIndicatorLit(p).has_value(); }).ok);
    const auto asked = Clock::now();
    RunResult r;
    if (by_signal) {
      ASSERT_TRUE(run.player().Signal(SIGTERM));
      r = run.player().Wait(120);
    } else {
      r = run.End();
    }
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::printf("ended %.2f s after it was asked\n", std::chrono::duration<double>(Clock::now() - asked).count());
    EXPECT_EQ(run.drive().State(), "spinning");
  }
}

TEST(DriveScenarios, UnreadableSectorsAndASlowReadCostOnlyThoseSectors) {
  SKIP_WITHOUT_XVFB();
  DriveRun run({.tracks = {{.sectors = 600}}}, {});
  ASSERT_TRUE(run.drive().Ok("error 150-154"));
  ASSERT_EQ(run.Start(), "");
  ASSERT_TRUE(ShowsLength(run.ShotUntil([](const Png& p) { return ShowsLength(p, 8); }), 8));
  run.Click(control::kPlay);
  ASSERT_TRUE(ShowsElapsed(run.ShotUntil([](const Png& p) { return ShowsElapsed(p, 3); }), 3));
  // Two seconds on one read, once the bad patch has been read.
  const long reads = run.drive().Count("read_cd_commands");
  ASSERT_TRUE(run.drive().Ok("delay 2000"));
  for (const auto deadline = Clock::now() + kPatience;
       run.drive().Count("read_cd_commands") == reads && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(run.drive().Ok("delay 0"));
  // Played to the end: the play indicator goes dark.
  ASSERT_TRUE(run.ShotUntil([](const Png& p) { return PlayIndicatorLit(p) == false; }).ok);
  const RunResult r = run.End();
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // Sectors 0..149, five sectors of silence (each zero frame reads back as
  // frame 0 of sector 0, a stretch of its own), then 155 to the end.
  const Played played = ReadPlayed(ReadWav(run.home() / "out.wav"));
  ASSERT_EQ(played.stretches.size(), 2u + 5 * 588) << Describe(played);
  EXPECT_EQ(played.stretches.front().first, 0);
  EXPECT_EQ(played.stretches.front().EndFrame(), 150 * 588) << Describe(played);
  for (std::size_t i = 1; i + 1 < played.stretches.size(); ++i) {
    ASSERT_EQ(played.stretches[i].first, 0) << "silence only, at " << i;
    ASSERT_EQ(played.stretches[i].frames, 1);
  }
  EXPECT_EQ(played.stretches.back().first, 155 * 588) << "silence for those five sectors only";
  EXPECT_EQ(played.stretches.back().EndFrame(), 600 * 588) << "no gap for the slow read";
  EXPECT_EQ(played.total, 600 * 588);
  const std::string line = "5 sectors from 00:04:00 could not be read; they play as silence";
  const auto at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said once: " << r.err;
}

// Data tracks are tracks like the others: lit in the strip and played in
// their turn, as silence, for the drive is never asked for them as audio.
TEST(DriveScenarios, EnhancedAndMixedModeDiscsPlayTheirAudioAndSilenceForTheDataTrack) {
  SKIP_WITHOUT_XVFB();
  struct Case {
    const char* name;
    Disc disc;
    int first_track_s;
  };
  const Case cases[] = {
      {"enhanced: the data track last",
       {.tracks = {{.sectors = 600}, {.sectors = 300}, {.sectors = 300, .data = true}}},
       8},
      {"mixed mode: the data track first",
       {.tracks = {{.sectors = 300, .data = true}, {.sectors = 600}, {.sectors = 300}}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveRun run(c.disc, {});
    ASSERT_EQ(run.Start(), "");
    const Png in = run.ShotUntil([&](const Png& p) { return ShowsTrack(p, 1) && ShowsLength(p, c.first_track_s); });
    ASSERT_TRUE(ShowsTrack(in, 1) && ShowsLength(in, c.first_track_s)) << ReadoutText(in);
    EXPECT_GT(CellPixels(in, 1, kCurrentRgb), 0);
    for (int n : {2, 3}) EXPECT_GT(CellPixels(in, n, kLitRgb), 0) << "track " << n << " in the strip";
    run.Click(control::kPlay);
    ASSERT_TRUE(ShowsElapsed(run.ShotUntil([](const Png& p) { return ShowsElapsed(p, 1); }), 1));
    // Played to the end: the play indicator goes dark.
    ASSERT_TRUE(run.ShotUntil([](const Png& p) { return PlayIndicatorLit(p) == false; }).ok);
    const RunResult r = run.End();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(run.drive().Count("data_as_audio"), 0) << "the data track was asked for as audio";
    EXPECT_TRUE(run.drive().Unexpected().empty());

    // Every audio sector in order, bit for bit; the data track's length of
    // silence (each zero frame reads back as frame 0 of sector 0).
    const Played played = ReadPlayed(ReadWav(run.home() / "out.wav"));
    std::vector<Stretch> audio;
    std::int64_t silent = 0;
    for (const Stretch& s : played.stretches) {
      if (s.first == 0 && s.frames == 1) {
        ++silent;
      } else {
        audio.push_back(s);
      }
    }
    std::int64_t sector = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;  // first frame, frames of each audio run
    for (const auto& t : c.disc.tracks) {
      if (!t.data && (expected.empty() || expected.back().first + expected.back().second != sector * 588)) {
        expected.emplace_back(sector * 588, 0);
      }
      if (!t.data) expected.back().second += t.sectors * 588;
      sector += t.sectors;
    }
    ASSERT_EQ(audio.size(), expected.size()) << "audio runs";
    for (std::size_t i = 0; i < audio.size(); ++i) {
      EXPECT_EQ(audio[i].first, expected[i].first) << i;
      EXPECT_EQ(audio[i].frames, expected[i].second) << i;
    }
    EXPECT_EQ(silent, 300 * 588) << "the data track as silence";
    EXPECT_EQ(played.total, sector * 588);
  }
}

}  // namespace
}  // namespace kestrel::e2e
