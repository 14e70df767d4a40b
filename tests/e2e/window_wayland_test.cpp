// The built player in SDL's Wayland driver on a real compositor: weston,
// nested in a private X server, its output read back from that server and
// its pointer moved there, as a user's would be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"
#include "presenter/xvfb_server.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::testing_support::ProgramOnPath;
using platform::testing_support::XvfbInstalled;
using platform::testing_support::XvfbServer;

// weston's output: the size of its window on the X server, at (0, 0).
constexpr int kOutputWidth = 1024, kOutputHeight = 768;
// The kiosk shell gives the window the whole output; the 640 x 480 screen at
// 1x sits in its middle.
constexpr int kScreenLeft = (kOutputWidth - 640) / 2, kScreenTop = (kOutputHeight - 480) / 2;
constexpr auto kPatience = std::chrono::seconds(60);  // a busy machine is slow, never wrong

// Runs `program` against the X server; its output, or "" when it failed.
std::string OnDisplay(const std::string& display, const std::string& program, const std::vector<std::string>& args) {
  const RunResult r = Launch(ProgramOnPath(program), args, {{"DISPLAY", display}}, 60);
  if (r.exit_code != 0) return {};
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// weston on its own runtime folder, showing its output in a window of `x`.
class Weston {
 public:
  explicit Weston(const XvfbServer& x) {
    ::chmod(runtime_.path().c_str(), 0700);  // libwayland refuses a runtime folder others may enter
    child_ = std::make_unique<Child>(
        ProgramOnPath("weston"),
        std::vector<std::string>{"--backend=x11-backend.so", "--shell=kiosk-shell.so", "--use-pixman",
                                 "--socket=" + std::string(kSocket), "--width=" + std::to_string(kOutputWidth),
                                 "--height=" + std::to_string(kOutputHeight), "--idle-time=0",
                                 "--log=" + (runtime_ / "weston.log").string()},
        std::map<std::string, std::string>{{"DISPLAY", x.display()}, {"XDG_RUNTIME_DIR", runtime_.path().string()}});
    // It is up once its socket is there and its output window is mapped.
    for (const auto until = Clock::now() + kPatience; Clock::now() < until;) {
      if (fs::exists(runtime_ / kSocket)) {
        window_ = OnDisplay(x.display(), "xdotool", {"search", "--class", "weston"});
        if (!window_.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    window_ = window_.substr(0, window_.find('\n'));
  }
  ~Weston() {
    child_->Signal(SIGTERM);
    child_->Wait(30);
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  static constexpr const char* kSocket = "kestrel-wayland";
  // The output's X window, "" when weston did not come up.
  const std::string& window() const { return window_; }
  std::string runtime_dir() const { return runtime_.path().string(); }
  // Why it did not come up: what it said.
  std::string log() const { return ReadFile(runtime_ / "weston.log"); }

 private:
  TempDir runtime_;
  std::unique_ptr<Child> child_;
  std::string window_;
};

// What the compositor shows of the player's screen: the root window of the
// X server hosting weston, cut to the 640 x 480 the player's window shows.
Png CompositorOutput(const XvfbServer& x, const fs::path& file) {
  OnDisplay(x.display(), "import", {"-window", "root", file.string()});
  const Png root = ReadPng(file);
  Png screen;
  if (!root.ok || root.width < kScreenLeft + 640 || root.height < kScreenTop + 480) return screen;
  screen.width = 640;
  screen.height = 480;
  screen.ok = true;
  for (int y = 0; y < 480; ++y) {
    const auto* row = &root.rgb[(static_cast<std::size_t>(kScreenTop + y) * root.width + kScreenLeft) * 3];
    screen.rgb.insert(screen.rgb.end(), row, row + 640 * 3);
  }
  return screen;
}

Png OutputUntil(const XvfbServer& x, const fs::path& file, const std::function<bool(const Png&)>& ready) {
  Png shown;
  for (const auto until = Clock::now() + kPatience; Clock::now() < until;) {
    shown = CompositorOutput(x, file);
    if (shown.ok && ready(shown)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return shown;
}

// The voluntary context switches of every thread of `pid`: one for each
// time a thread went to sleep, so their growth counts the wake-ups.
long Sleeps(pid_t pid) {
  long total = 0;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
  }
  return total;
}

// weston nested on a private X server, the player on it through SDL's
// Wayland driver only (no DISPLAY): the panel shows on the compositor's
// output, the idle panel sleeps on the display, and Play clicked there plays.
TEST(WaylandWindow, ThePanelShowsOnTheCompositorAndPlayClickedTherePlays) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  if (ProgramOnPath("weston").empty() || ProgramOnPath("xdotool").empty() || ProgramOnPath("import").empty())
    GTEST_SKIP() << "weston, xdotool or ImageMagick's import is not installed";
  const XvfbServer x(1280, 1024);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Weston weston(x);
  if (weston.window().empty()) GTEST_SKIP() << "weston cannot start on this machine: " << weston.log();

  TempDir home;
  WriteNumberedCueImage(home.path(), "disc", {{900}, {900}});
  std::map<std::string, std::string> env{{"KESTREL_HOME", home.path().string()},
                                         {"KESTREL_VIDEO", "window"},
                                         {"KESTREL_SCALE", "1"},
                                         {"KESTREL_FRAME", "screen"},
                                         {"KESTREL_CD", (home / "disc.cue").string()},
                                         {"KESTREL_SB", "none"},
                                         {"KESTREL_WAV", (home / "out.wav").string()},
                                         {"XDG_CONFIG_HOME", (home / "xdg").string()},
                                         {"XDG_RUNTIME_DIR", weston.runtime_dir()},
                                         {"WAYLAND_DISPLAY", Weston::kSocket},
                                         {"SDL_VIDEODRIVER", "wayland"}};
  // SDL and the GL libraries it loads on Wayland keep blocks a leak check
  // would blame on the player; the headless runs keep the check.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  Child player(KstpPath(), {}, env);

  const fs::path shot = home / "output.png";
  // The disc is taken in on the drive's thread: the panel may show the empty
  // drive first.
  const Png panel = OutputUntil(
      x, shot, [](const Png& p) { return PlayIndicatorLit(p) == false && ReadoutText(p) == "1 0:00 / 0:12"; });
  ASSERT_EQ(PlayIndicatorLit(panel), false) << "the panel never showed on the compositor's output";
  EXPECT_EQ(ReadoutText(panel), "1 0:00 / 0:12");
  EXPECT_EQ(CellPixels(panel, 1, kCurrentRgb) > 0, true) << "track 1's cell is the current one";

  // The panel is idle now: its threads sleep until something is due, never
  // on a short poll of the display (that woke it a hundred times a second).
  const long before = Sleeps(player.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double wakeups = static_cast<double>(Sleeps(player.pid()) - before) / seconds;
  EXPECT_LT(wakeups, 40.0) << "wake-ups a second of the idle panel";

  // Play's face centre, on weston's output.
  const int play_x = kScreenLeft + control::kPlay.x, play_y = kScreenTop + kPanelY + control::kPlay.y;
  ASSERT_NE(OnDisplay(x.display(), "sh",
                      {"-c", "xdotool mousemove --window " + weston.window() + " " + std::to_string(play_x) + " " +
                                 std::to_string(play_y) + " click 1 && echo ok"}),
            "");
  const Png playing =
      OutputUntil(x, shot, [](const Png& p) { return ReadoutNumber(p, Field::kElapsedSeconds).value_or(0) >= 2; });
  EXPECT_EQ(PlayIndicatorLit(playing), true);
  EXPECT_EQ(ReadoutText(playing).substr(0, 4), "1 0:") << ReadoutText(playing);
  const int heard = ReadoutNumber(playing, Field::kElapsedSeconds).value_or(0);
  ASSERT_GE(heard, 2) << ReadoutText(playing);

  ASSERT_TRUE(player.Signal(SIGTERM));
  const RunResult r = player.Wait(60);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // What was played is track 1 from its first sample, without a break.
  const Played played = ReadPlayed(ReadWav(home / "out.wav"));
  ASSERT_EQ(played.stretches.size(), 1u) << Describe(played);
  EXPECT_EQ(played.stretches[0].first, 0);
  EXPECT_GE(played.stretches[0].frames, std::int64_t{heard} * 44100 - 1);
}

// A Wayland desktop with an X server beside it (XWayland, here the Xvfb
// hosting weston): the player's window goes to the X server, where it loads
// no GL library, unless SDL_VIDEODRIVER asks for Wayland.
TEST(WaylandWindow, WithAnXServerBesideTheCompositorTheWindowGoesToTheXServer) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  if (ProgramOnPath("weston").empty() || ProgramOnPath("xdotool").empty())
    GTEST_SKIP() << "weston or xdotool is not installed";
  const XvfbServer x(1280, 1024);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Weston weston(x);
  if (weston.window().empty()) GTEST_SKIP() << "weston cannot start on this machine: " << weston.log();

  TempDir home;
  std::map<std::string, std::string> env{{"KESTREL_HOME", home.path().string()},
                                         {"KESTREL_VIDEO", "window"},
                                         {"KESTREL_CD", "demo"},
                                         {"KESTREL_SB", "none"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"XDG_CONFIG_HOME", (home / "xdg").string()},
                                         {"XDG_RUNTIME_DIR", weston.runtime_dir()},
                                         {"WAYLAND_DISPLAY", Weston::kSocket},
                                         {"DISPLAY", x.display()}};
  const char* asan = std::getenv("ASAN_OPTIONS");  // as above
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  Child player(KstpPath(), {}, env);
  const std::string window =
      OnDisplay(x.display(), "timeout", {"60", "xdotool", "search", "--sync", "--name", "Kestrel"});
  ASSERT_FALSE(window.empty()) << "no Kestrel window on the X server";
  std::string maps;
  for (const auto until = Clock::now() + kPatience; Clock::now() < until && maps.find("libSDL2") == std::string::npos;)
    maps = ReadFile("/proc/" + std::to_string(player.pid()) + "/maps");
  EXPECT_EQ(maps.find("libEGL"), std::string::npos) << "a GL library is mapped";
  ASSERT_TRUE(player.Signal(SIGTERM));
  EXPECT_EQ(player.Wait(60).exit_code, 0);
}

}  // namespace
}  // namespace kestrel::e2e
