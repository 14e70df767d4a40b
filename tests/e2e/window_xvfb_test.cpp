// The built player in a real SDL2 window on a private X server, worked with
// xdotool as a user works it with the mouse.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"
#include "presenter/xvfb_server.h"

#ifdef KESTREL_E2E_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
using platform::testing_support::XvfbInstalled;
using platform::testing_support::XvfbServer;

#ifdef KESTREL_E2E_HAVE_X11
// What a window manager's close button sends: WM_DELETE_WINDOW.
bool SendCloseRequest(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return sent != 0;
}
#endif

// Where the sound goes: a WAV file, or SDL's audio device (its disk driver
// writes the raw samples it is handed, with silence around them).
enum class Route { kWavFile, kAudioDevice };

// The disk driver's file as samples, the silence before and after the play cut off.
Wav ReadDeviceOutput(const fs::path& raw) {
  Wav wav;
  const std::string bytes = ReadFile(raw);
  wav.ok = true;
  wav.channels = 2;
  wav.rate = 44100;
  wav.samples.resize(bytes.size() / 2);
  std::memcpy(wav.samples.data(), bytes.data(), wav.samples.size() * 2);
  auto frame_is_silent = [&](std::size_t f) { return wav.samples[2 * f] == 0 && wav.samples[2 * f + 1] == 0; };
  std::size_t first = 0, end = wav.samples.size() / 2;
  while (first < end && frame_is_silent(first)) ++first;
  while (end > first && frame_is_silent(end - 1)) --end;
  wav.samples = std::vector<std::int16_t>(wav.samples.begin() + static_cast<std::ptrdiff_t>(2 * first),
                                          wav.samples.begin() + static_cast<std::ptrdiff_t>(2 * end));
  return wav;
}

class WindowPlayer : public ::testing::TestWithParam<Route> {};

TEST_P(WindowPlayer, ClickingPlayPlaysTrackOneAndClosingTheWindowEndsThePlayer) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
#ifndef KESTREL_E2E_HAVE_X11
  GTEST_SKIP() << "built without Xlib, so no close request can be sent";
#else
  const XvfbServer x(1280, 1024);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir home;
  const std::vector<ImageTrack> tracks{{900}, {900}};
  WriteNumberedCueImage(home.path(), "disc", tracks);
  std::map<std::string, std::string> env{{"KESTREL_HOME", home.path().string()},
                                         {"KESTREL_VIDEO", "window"},
                                         {"KESTREL_SCALE", "1"},
                                         {"KESTREL_FRAME", "screen"},
                                         {"KESTREL_CD", (home / "disc.cue").string()},
                                         {"KESTREL_SB", "none"},
                                         {"XDG_CONFIG_HOME", (home / "xdg").string()},
                                         {"DISPLAY", x.display()}};
  // SDL's D-Bus connection and the X libraries it loads and unloads keep
  // blocks that a sanitizer build's leak check would blame on the player;
  // the headless runs keep the check for the player's own code.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  if (GetParam() == Route::kWavFile) {
    env["KESTREL_WAV"] = (home / "out.wav").string();
  } else {
    env["SDL_AUDIODRIVER"] = "disk";
    env["SDL_DISKAUDIOFILE"] = (home / "out.raw").string();
  }
  Child player(KstpPath(), {}, env);

  const std::string window = Command(x.display(), "timeout 120 xdotool search --sync --name Kestrel");
  ASSERT_FALSE(window.empty()) << "no Kestrel window";
  const std::string id = window.substr(0, window.find('\n'));
  auto screenshot_until = [&](auto ready) { return ScreenshotUntil(x.display(), id, home / "shot.png", ready); };
  // The panel is up once its play indicator shows in the unlit colour.
  const Png panel = screenshot_until([](const Png& p) { return PlayIndicatorLit(p) == false; });
  ASSERT_EQ(PlayIndicatorLit(panel), false) << "the panel did not come up";
  ASSERT_EQ(panel.width, 640);
  Command(x.display(), "xdotool mousemove --window " + id + " 34 190 click 1 && echo ok");

  const Png playing = screenshot_until([](const Png& p) { return ReadoutNumber(p, Field::kElapsedSeconds) >= 2; });
  EXPECT_EQ(PlayIndicatorLit(playing), true);
  EXPECT_EQ(ReadoutText(playing).substr(0, 4), "1 0:") << ReadoutText(playing);
  const auto seconds = ReadoutNumber(playing, Field::kElapsedSeconds);
  ASSERT_TRUE(seconds.has_value()) << ReadoutText(playing);
  EXPECT_GE(*seconds, 2);

  ASSERT_TRUE(SendCloseRequest(x.display(), std::stoul(id)));
  const RunResult r = player.Wait(120);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex(R"(\r\n\r\nGrey HARBOUR EDiTiON of kESTREl cd pLAYEr\. Version 1\.00\r\n([^\r\n]+\r\n){6}$)")))
      << r.out;
  // What was heard is track 1 from its first sample, bit for bit, without a break.
  const bool device = GetParam() == Route::kAudioDevice;
  const Played played = ReadPlayed(device ? ReadDeviceOutput(home / "out.raw") : ReadWav(home / "out.wav"));
  ASSERT_EQ(played.stretches.size(), 1u) << Describe(played);
  EXPECT_EQ(played.foreign, 0);
  // Sector 0's first frame is (0, 0), cut off with the device's leading silence.
  EXPECT_EQ(played.stretches[0].first, device ? 1 : 0);
  EXPECT_GE(played.stretches[0].frames, std::int64_t{*seconds} * 44100 - 1);
#endif
}

INSTANTIATE_TEST_SUITE_P(Routes, WindowPlayer, ::testing::Values(Route::kWavFile, Route::kAudioDevice),
                         [](const auto& param_info) {
                           return param_info.param == Route::kWavFile ? "WavFile" : "AudioDevice";
                         });

// The whole screen again from a snapshot and the framed window's picture
// at `scale` of rows `top` on: what the window shows, at the snapshot's size.
Png Unframe(const Png& snapshot, const Png& window, int scale, int top) {
  Png whole = snapshot;
  for (int y = 0; y < window.height / scale && top + y < whole.height; ++y) {
    for (int x = 0; x < whole.width; ++x) {
      const std::uint32_t c = window.At(x * scale, y * scale);
      auto* p = &whole.rgb[(static_cast<std::size_t>(top + y) * static_cast<std::size_t>(whole.width) + x) * 3];
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
    }
  }
  return whole;
}

// The first window pixel of `window` (from row `top` of the screen at
// `scale`) that differs from the snapshot's pixel it shows, or "".
std::string FirstDifference(const Png& snapshot, const Png& window, int scale, int top) {
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      if (window.At(x, y) != snapshot.At(x / scale, top + y / scale))
        return std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

// On a 1920 x 1080 screen the player's window is its panel at 3x: the rows
// 140 to 292 of the headless snapshot, pixel for pixel; Play answers at its
// edge pixel and not one pixel beside it. KESTREL_FRAME=screen is today's window.
TEST(FramedWindow, At1920x1080ThePanelIsShownAt3xAndWorkedAtItsEdgePixels) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
  TempDir home;
  const fs::path snap = home / "snap.png";
  const RunResult headless = Launch(KstpPath(), {}, HeadlessEnv(home, "5000 snap " + snap.string() + "\n5001 quit\n"));
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  const Png snapshot = ReadPng(snap);
  ASSERT_TRUE(snapshot.ok);

  const XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  std::map<std::string, std::string> env{{"KESTREL_HOME", home.path().string()},
                                         {"KESTREL_VIDEO", "window"},
                                         {"KESTREL_CD", "demo"},

                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"XDG_CONFIG_HOME", (home / "xdg").string()},
                                         {"DISPLAY", x.display()}};
  const char* asan = std::getenv("ASAN_OPTIONS");  // SDL's X libraries keep blocks, as above
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  const auto geometry = [&](const std::string& id) {
    return Command(x.display(), "xdotool getwindowgeometry --shell " + id + " | grep -E \"WIDTH|HEIGHT\" | paste -sd,");
  };
  {
    Child player(KstpPath(), {}, env);
    const std::string id = Command(x.display(), "timeout 120 xdotool search --sync --name Kestrel");
    ASSERT_FALSE(id.empty()) << "no Kestrel window";
    // The X pointer where the player put the panel's, (30, 164): window pixel (90, (164 - 140) * 3).
    Command(x.display(), "xdotool mousemove --window " + id + " 90 72 && echo ok");
    auto screenshot_until = [&](auto ready) { return ScreenshotUntil(x.display(), id, home / "shot.png", ready); };
    const Png panel = screenshot_until([&](const Png& p) { return FirstDifference(snapshot, p, 3, 140).empty(); });
    EXPECT_EQ(geometry(id), "WIDTH=1920,HEIGHT=459");
    ASSERT_EQ(std::pair(panel.width, panel.height), std::pair(1920, 459));
    EXPECT_EQ(FirstDifference(snapshot, panel, 3, 140), "") << "the snapshot's rows 140 to 292 at 3x";

    // Track cell 2's hit rectangle begins at screen pixel 150 (the panel's x
    // 150, y 83..95 at row 144): window pixels 450.. and, for y 88,
    // (232 - 140) * 3 = 276. A cell is tracked over the same pixels it is hit
    // on, so a quick click and a slow one end alike there (a button's outline
    // pixel is hit but tracked as outside: only a click whose release comes
    // before the tracking looks would play it).
    Command(x.display(), "xdotool mousemove --window " + id + " 449 276 click 1 && echo ok");  // pixel 149: beside it
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Png beside = screenshot_until([](const Png&) { return true; });
    EXPECT_EQ(PlayIndicatorLit(Unframe(snapshot, beside, 3, 140)), false) << "a click beside cell 2 plays nothing";
    Command(x.display(), "xdotool mousemove --window " + id + " 450 276 click 1 && echo ok");
    const Png playing =
        screenshot_until([&](const Png& p) { return PlayIndicatorLit(Unframe(snapshot, p, 3, 140)) == true; });
    EXPECT_EQ(PlayIndicatorLit(Unframe(snapshot, playing, 3, 140)), true) << "cell 2's edge pixel plays";
    EXPECT_EQ(ReadoutText(Unframe(snapshot, playing, 3, 140)).substr(0, 2), "2 ")
        << ReadoutText(Unframe(snapshot, playing, 3, 140));
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(120).exit_code, 0);
  }
  env["KESTREL_FRAME"] = "screen";
  Child player(KstpPath(), {}, env);
  const std::string id = Command(x.display(), "timeout 120 xdotool search --sync --name Kestrel");
  ASSERT_FALSE(id.empty()) << "no Kestrel window";
  std::string size;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((size = geometry(id)) != "WIDTH=1280,HEIGHT=960" && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(size, "WIDTH=1280,HEIGHT=960") << "the whole screen at the largest scale that fits";
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(120).exit_code, 0);
}

// Every library the dynamic loader opened at run time (dlopen), from its
// LD_DEBUG=files log: a video system that starts loads its drivers this way.
std::vector<std::string> LoadedAtRunTime(const fs::path& folder) {
  std::vector<std::string> loaded;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    std::istringstream log(ReadFile(entry.path()));
    for (std::string line; std::getline(log, line);) {
      if (line.find("dynamically loaded by") != std::string::npos) loaded.push_back(line);
    }
  }
  return loaded;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

TEST(WindowPhase, TheUsageTouchesNoVideoSystem) {
  TempDir home;
  // Nothing but PATH and HOME, as `env -i` leaves it.
  const RunResult r = Launch(KstpPath(), {"-h"}, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "kESTREl cd pLAYEr GREY HARBOUR edition v1.00 by the Kestrel team.\r\n"
            "Copyright (C) 2026 the Kestrel project. Free software (GPL 3 or later), no warranty.\r\n"
            "Syntax: kstp.exe [options]\r\n"
            "Valid options:\r\n"
            " -h      This help\r\n"
            " -sb-    Disable SoundBlaster check\r\n");
  EXPECT_EQ(r.err, "");

  const RunResult traced =
      Launch(KstpPath(), {"-h"}, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (home / "ld").string()}});
  EXPECT_EQ(traced.exit_code, 0);
  EXPECT_EQ(Lines(LoadedAtRunTime(home.path())), "") << "no video driver, GL or Wayland library is loaded";
}

TEST(WindowPhase, WithoutADisplayTheWindowModeEndsWithAMessage) {
  TempDir home;
  std::map<std::string, std::string> env{{"KESTREL_HOME", home.path().string()},
                                         {"KESTREL_CD", "demo"},
                                         {"KESTREL_SB", "none"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"XDG_CONFIG_HOME", (home / "xdg").string()},
                                         {"LD_DEBUG", "files"},
                                         {"LD_DEBUG_OUTPUT", (home / "ld").string()}};
  const RunResult r = Launch(KstpPath(), {}, env, 30);
  EXPECT_FALSE(r.timed_out) << "the player ran on unseen";
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("KESTREL_VIDEO=headless"), std::string::npos) << r.err;
  // The console start ran as it always does, up to the graphics mode.
  EXPECT_NE(r.out.find("Copyright (C) 2026 the Kestrel project."), std::string::npos) << r.out;
  EXPECT_EQ(Lines(LoadedAtRunTime(home.path())), "") << "no offscreen window";

  // A display named, but a video driver that shows nothing on it.
  env.erase("LD_DEBUG");
  env["DISPLAY"] = ":99";
  env["SDL_VIDEODRIVER"] = "offscreen";
  const RunResult offscreen = Launch(KstpPath(), {}, env, 30);
  EXPECT_FALSE(offscreen.timed_out) << "the player ran on unseen";
  EXPECT_NE(offscreen.exit_code, 0);
  EXPECT_NE(offscreen.err.find("\"offscreen\" shows nothing"), std::string::npos) << offscreen.err;
  EXPECT_NE(offscreen.err.find("KESTREL_VIDEO=headless"), std::string::npos) << offscreen.err;
}

}  // namespace
}  // namespace kestrel::e2e
