// The real SDL2 window on a private Xvfb server: the same pixels as the
// headless snapshot at every scale, the full screen's letterbox, the window
// that frames the panel, and the host's own keys, drops and close button.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/graphics/graphics.h"
#include "platform/presenter/frame.h"
#include "platform/presenter/png_snapshot.h"
#include "presenter/host_fixture.h"
#include "presenter/xvfb_server.h"

namespace kestrel::platform {
namespace {
using namespace kestrel::mouse;

using testing_support::HostRig;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Colour bars of every index, a DAC change, a diagonal line and BIOS-style text.
void DrawScene(Vga& vga) {
  for (int i = 0; i < 16; ++i) {
    for (int y = 300; y < 340; ++y) {
      for (int x = i * 40; x < i * 40 + 40; ++x) vga.SetPixel(x, y, static_cast<std::uint8_t>(i));
    }
  }
  for (int t = 0; t < 200; ++t) vga.SetPixel(100 + t, 50 + t / 2, 14);
  vga.WriteCell(2, 2, 'K', 15);
  vga.SetDac(vga.Attribute(5), Rgb6{10, 40, 63});
  vga.SetBkColor(1);
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override { UseServer(640, 480); }

  // A private X server with one screen of this size.
  void UseServer(int width, int height) {
    if (!testing_support::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_ = std::make_unique<testing_support::XvfbServer>(width, height);
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
  }

  // The whole screen unless told: these scenes draw all over it.
  std::unique_ptr<Host> OpenWindow(HostRig& rig, Clock& clock, int scale = 1,
                                   HostOptions::Frame frame = HostOptions::Frame::kScreen) {
    HostOptions options;
    options.video = HostOptions::Video::kWindow;
    options.scale = scale;
    options.frame = frame;
    options.snapshot_dir = (rig.dir / "snaps").string();
    return CreateHost(options, clock, rig.vga, rig.mouse, rig.keyboard, &rig.drive);
  }

  static void PushKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
  }

  std::unique_ptr<testing_support::XvfbServer> xvfb_;
};

// Captures the X screen until `ready` accepts it (the window maps and draws
// asynchronously), presenting again before each try.
std::optional<RgbImage> CaptureUntil(Host& window, HostRig& rig, const std::filesystem::path& png,
                                     const std::function<bool(const RgbImage&)>& ready) {
  std::optional<RgbImage> screen;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limit) {
    for (int i = 0; i < 5; ++i) window.Drain();
    // Entering the window moved the pointer to where the X pointer rests; put it back.
    rig.mouse.HostMove(200, 120);
    window.Present();
    Shell("import -window root png:'" + png.string() + "' 2>&1");
    screen = ReadPng(png.string());
    if (screen && ready(*screen)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return screen;
}

// Pixels of `screen` from (ox, oy) against `expected`; the first difference, or "".
std::string FirstDifference(const RgbImage& screen, const RgbImage& expected, int ox, int oy) {
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (!(screen.At(ox + x, oy + y) == expected.At(x, y))) return std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

class WindowScale : public WindowTest, public testing::WithParamInterface<int> {
 protected:
  // A screen just the window's size: the window fills it.
  void SetUp() override { UseServer(640 * GetParam(), 480 * GetParam()); }
};

TEST_P(WindowScale, ShowsTheSamePixelsAsTheHeadlessSnapshot) {
  const int scale = GetParam();
  HostRig rig;
  DrawScene(rig.vga);
  ShowMouse(rig.machine);
  rig.mouse.HostMove(200, 120);
  rig.Start(std::nullopt);
  const auto headless_png = rig.dir / "headless.png";
  ASSERT_TRUE(rig.host->Snapshot(headless_png.string()));
  rig.host.reset();
  const auto headless = ReadPng(headless_png.string());
  ASSERT_TRUE(headless.has_value());
  const RgbImage expected = ComposeRgb(rig.vga, PointerSpot{200, 120}, scale);

  RealClock clock;
  auto window = OpenWindow(rig, clock, scale);
  EXPECT_EQ(window->scale(), scale);
  const auto screen =
      CaptureUntil(*window, rig, rig.dir / "screen.png", [&](const RgbImage& s) { return s.rgb == expected.rgb; });
  ASSERT_TRUE(screen.has_value()) << "no capture of the X screen";
  ASSERT_EQ(screen->width, 640 * scale);
  ASSERT_EQ(screen->height, 480 * scale);
  EXPECT_EQ(FirstDifference(*screen, expected, 0, 0), "") << "first difference";
  // Each scaled pixel is the snapshot's pixel.
  for (const auto& [x, y] : {std::pair{0, 0}, {201, 123}, {5 * 40 + 3, 310}, {639, 479}}) {
    EXPECT_EQ(screen->At(x * scale + scale - 1, y * scale + scale - 1), headless->At(x, y)) << x << "," << y;
  }
  EXPECT_EQ(screen->At(5 * 40 * scale + 3, 310 * scale), (Rgb8{40, 162, 255})) << "the changed DAC register";
  EXPECT_EQ(screen->At(201 * scale, 123 * scale), rig.vga.ShownColour(15)) << "the pointer's fill";
  EXPECT_EQ(rig.vga.Pixel(201, 123), 0) << "and not in the framebuffer";

  // A change afterwards reaches the window: only its rectangle is sent.
  for (int x = 300; x < 340; ++x) rig.vga.SetPixel(x, 20, 12);
  const RgbImage changed = ComposeRgb(rig.vga, PointerSpot{200, 120}, scale);
  const auto after =
      CaptureUntil(*window, rig, rig.dir / "after.png", [&](const RgbImage& s) { return s.rgb == changed.rgb; });
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(FirstDifference(*after, changed, 0, 0), "") << "first difference after a change";
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowScale, testing::Values(1, 2, 3));

// The window SDL made for the host.
SDL_Window* HostWindow() {
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  }
  return nullptr;
}

// Full screen (F11) needs a window manager, which the test's X server has not;
// a window made larger by hand is letterboxed the same way.
TEST_F(WindowTest, ALargerWindowLetterboxesAtTheLargestScaleAndMapsTheMouseExactly) {
  xvfb_ = std::make_unique<testing_support::XvfbServer>(1600, 1000);
  ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  HostRig rig;
  DrawScene(rig.vga);
  RealClock clock;
  auto window = OpenWindow(rig, clock, 1);
  ASSERT_NE(HostWindow(), nullptr);
  SDL_SetWindowPosition(HostWindow(), 0, 0);
  SDL_SetWindowSize(HostWindow(), 1600, 1000);
  // 1600 x 1000 holds the picture twice: 1280 x 960 from (160, 20).
  const RgbImage expected = ComposeRgb(rig.vga, std::nullopt, 2);
  const auto screen = CaptureUntil(*window, rig, rig.dir / "full.png", [&](const RgbImage& s) {
    return s.width == 1600 && FirstDifference(s, expected, 160, 20).empty();
  });
  ASSERT_TRUE(screen.has_value());
  ASSERT_EQ(screen->width, 1600);
  EXPECT_EQ(FirstDifference(*screen, expected, 160, 20), "");
  EXPECT_EQ(screen->At(100, 500), (Rgb8{0, 0, 0})) << "the letterbox is black";
  EXPECT_EQ(screen->At(1500, 990), (Rgb8{0, 0, 0}));

  struct Click {
    int window_x, window_y, screen_x, screen_y;
  };
  constexpr Click kClicks[] = {
      {160, 20, 0, 0},       {161, 21, 0, 0}, {162, 20, 1, 0},       {160 + 2 * 100 + 1, 20 + 2 * 150, 100, 150},
      {1439, 979, 639, 479}, {5, 5, 0, 0},    {1599, 999, 639, 479},  // in the letterbox: the nearest edge
  };
  for (const Click& c : kClicks) {
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    click.button.x = c.window_x;
    click.button.y = c.window_y;
    SDL_PushEvent(&click);
    click.type = SDL_MOUSEBUTTONUP;
    click.button.state = SDL_RELEASED;
    SDL_PushEvent(&click);
    EXPECT_EQ(rig.ReadAtMost(*window, std::chrono::seconds(60)), 1);
    EXPECT_EQ(rig.mouse.x(), c.screen_x) << c.window_x << "," << c.window_y;
    EXPECT_EQ(rig.mouse.y(), c.screen_y) << c.window_x << "," << c.window_y;
    EXPECT_EQ(rig.ReadAtMost(*window, std::chrono::seconds(1)), 0);
  }
}

TEST_F(WindowTest, HostKeysAndDroppedFilesGoToTheDriveNotTheProgram) {
  HostRig rig;
  RealClock clock;
  auto window = OpenWindow(rig, clock);
  PushKey(SDLK_F8);
  PushKey(SDLK_F12);
  PushKey(SDLK_F11);
  PushKey(SDLK_F11);
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = SDL_strdup("/images/dropped disc.cue");
  SDL_PushEvent(&drop);
  PushKey(SDLK_ESCAPE);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "a", sizeof text.text.text);
  SDL_PushEvent(&text);
  for (int i = 0; i < 5; ++i) window->Drain();

  EXPECT_EQ(rig.drive.calls, (std::vector<std::string>{"eject", "insert+close /images/dropped disc.cue"}));
  std::vector<int> codes;
  while (rig.keyboard.HasKey()) codes.push_back(rig.keyboard.Read());
  EXPECT_EQ(codes, (std::vector<int>{27, 'a'})) << "F8, F11 and F12 stay with the host";
  int snapshots = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rig.dir / "snaps")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("kstp-", 0), 0u) << name;
    EXPECT_EQ(entry.path().extension(), ".png");
    EXPECT_TRUE(ReadPng(entry.path().string()).has_value());
    ++snapshots;
  }
  EXPECT_EQ(snapshots, 1);
}

TEST_F(WindowTest, ClicksReachTheMouseAndCloseIsAQuitRequest) {
  HostRig rig;
  RealClock clock;
  auto window = OpenWindow(rig, clock);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.state = SDL_PRESSED;
  click.button.x = 100;
  click.button.y = 150;
  SDL_PushEvent(&click);
  click.type = SDL_MOUSEBUTTONUP;
  click.button.state = SDL_RELEASED;
  SDL_PushEvent(&click);
  EXPECT_EQ(rig.ReadAtMost(*window, std::chrono::seconds(60)), 1);
  EXPECT_EQ(rig.mouse.x(), 100);
  EXPECT_EQ(rig.mouse.y(), 150);
  EXPECT_EQ(rig.ReadAtMost(*window, std::chrono::seconds(1)), 0);

  window->ArmQuit(true);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_THROW(rig.Read(), QuitRequested);
  EXPECT_TRUE(window->QuitPending());
}

TEST_F(WindowTest, MoveMouseWarpsTheHostPointerOverTheWindow) {
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  HostRig rig;
  RealClock clock;
  auto window = OpenWindow(rig, clock);
  Shell("xdotool mousemove 5 5");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (SDL_GetMouseFocus() == nullptr && std::chrono::steady_clock::now() < limit) rig.ReadAtMost(*window);
  ASSERT_NE(SDL_GetMouseFocus(), nullptr) << "the pointer is over the window";
  MoveMouse(rig.machine, 30, 164);
  for (int i = 0; i < 5; ++i) rig.ReadAtMost(*window);
  EXPECT_EQ(Shell("xdotool getmouselocation").rfind("x:30 y:164 ", 0), 0u) << Shell("xdotool getmouselocation");
  EXPECT_EQ(rig.mouse.x(), 30) << "the warp's own motion event brings no change";
  EXPECT_EQ(rig.mouse.y(), 164);
}

// The panel's controls as the player hit-tests them, in screen pixels, both
// ends included (the player's own table gives some ends exclusive).
struct ControlRect {
  const char* name;
  int x1, y1, x2, y2;
};
constexpr ControlRect kControls[] = {
    {"Down", 537, 264, 575, 280},    {"Up", 585, 264, 623, 280},      {"Eject", 561, 192, 611, 220},
    {"Power", 8, 158, 49, 172},      {"Play", 8, 176, 60, 204},       {"Stop", 64, 176, 116, 204},
    {"Scan", 8, 208, 60, 236},       {"Pause", 64, 208, 116, 236},    {"Settings", 8, 255, 68, 273},
    {"Repeat", 72, 255, 128, 273},   {"Rev", 216, 248, 268, 276},     {"Skip-Rv", 272, 248, 324, 276},
    {"Skip-FF", 328, 248, 380, 276}, {"Track 1", 132, 227, 148, 239}, {"Track 22", 510, 227, 526, 239},
    {"FF", 384, 248, 436, 276},
};

// The screen as the player leaves it, through the graphics library: the
// screen's background around the panel's rows, the controls' edges, and the
// mouse held within the panel.
void DrawPanel(HostRig& rig, Graphics& gfx) {
  gfx.SetFillStyle(1, 4);
  gfx.Bar(0, 0, 639, 479);
  gfx.SetViewPort(0, 144, 639, 288, true);
  gfx.SetFillStyle(1, 7);
  gfx.Bar(0, 0, 639, 144);
  gfx.SetColor(15);
  for (const ControlRect& c : kControls) {
    gfx.Line(c.x1, c.y1 - 144, c.x2, c.y1 - 144);
    gfx.Line(c.x1, c.y2 - 144, c.x2, c.y2 - 144);
  }
  SetMouseVerticalRange(rig.machine, 144, 286);
  ShowMouse(rig.machine);
}

// Rows top..bottom of `image`.
RgbImage Rows(const RgbImage& image, int top, int bottom) {
  RgbImage rows;
  rows.width = image.width;
  rows.height = bottom - top + 1;
  const auto row_bytes = static_cast<std::ptrdiff_t>(image.width) * 3;
  rows.rgb.assign(image.rgb.begin() + top * row_bytes, image.rgb.begin() + (bottom + 1) * row_bytes);
  return rows;
}

// The screen of DrawPanel, with a real clock for the window.
struct PanelRun {
  PanelRun() { DrawPanel(rig, gfx); }
  HostRig rig;
  Graphics gfx{rig.vga};
  RealClock clock;
};

class FramedWindow : public WindowTest {
 protected:
  void SetUp() override { UseServer(1920, 1080); }

  // A window at the top left of the screen; scale 0 picks it for the screen.
  std::unique_ptr<Host> OpenAtTopLeft(HostRig& rig, Clock& clock, int scale, HostOptions::Frame frame) {
    auto window = OpenWindow(rig, clock, scale, frame);
    for (int i = 0; i < 5; ++i) window->Drain();
    SDL_SetWindowPosition(HostWindow(), 0, 0);
    for (int i = 0; i < 5; ++i) window->Drain();
    return window;
  }
  std::unique_ptr<Host> OpenFramed(HostRig& rig, Clock& clock) {
    return OpenAtTopLeft(rig, clock, 0, HostOptions::Frame::kPanel);
  }
};

// Rows 140 to 292: the panel's rows with a margin of 4 of the background.
constexpr int kFrameTop = 140, kFrameBottom = 292;

TEST_F(FramedWindow, At1920x1080TheWindowIsThePanelAt3xWithTheSnapshotsPixels) {
  PanelRun run;
  auto& [rig, gfx, clock] = run;
  auto window = OpenFramed(rig, clock);
  ASSERT_NE(HostWindow(), nullptr);
  EXPECT_EQ(window->scale(), 3);
  // CaptureUntil puts the pointer at (200, 120): the mouse's range holds it at row 144.
  const RgbImage expected = Rows(ComposeRgb(rig.vga, PointerSpot{200, 144}, 3), kFrameTop * 3, kFrameBottom * 3 + 2);
  const auto screen = CaptureUntil(*window, rig, rig.dir / "framed.png",
                                   [&](const RgbImage& s) { return FirstDifference(s, expected, 0, 0).empty(); });
  ASSERT_TRUE(screen.has_value());
  int w = 0, h = 0;
  SDL_GetWindowSize(HostWindow(), &w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(1920, 153 * 3));
  EXPECT_EQ(FirstDifference(*screen, expected, 0, 0), "") << "the snapshot's rows 140 to 292 at scale 3";
  EXPECT_EQ(screen->At(0, 4 * 3), rig.vga.ShownColour(7)) << "the panel's first row under the margin";
  EXPECT_EQ(screen->At(1919, 153 * 3), (Rgb8{0, 0, 0})) << "the root window below it";

  // A snapshot still holds the whole screen.
  ASSERT_TRUE(window->Snapshot((rig.dir / "snap.png").string()));
  const auto snap = ReadPng((rig.dir / "snap.png").string());
  ASSERT_TRUE(snap.has_value());
  EXPECT_EQ(std::pair(snap->width, snap->height), std::pair(640, 480));
}

// Each control's corner pixels and the pixels just outside them, clicked
// with xdotool at the first and the last window pixel of each: the mouse gets
// the same screen pixel in the framed window at 3x as in the whole screen's
// window at 2x, so every control is hit exactly where it was.
TEST_F(FramedWindow, EveryControlsEdgePixelsLandOnTheSameScreenPixelAsInTheWholeScreensWindow) {
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  struct Probe {
    int x, y;
    int corner;  // 0: the window pixel nearest the top left, 1: nearest the bottom right
  };
  std::vector<Probe> probes;
  for (const ControlRect& c : kControls) {
    probes.push_back({c.x1, c.y1, 0});
    probes.push_back({c.x2, c.y2, 1});
    probes.push_back({c.x1 - 1, c.y1, 1});  // just left of it
    probes.push_back({c.x2, c.y2 + 1, 0});  // just below it
  }
  auto landed = [&](HostRig& rig, Host& window, int scale, int top) {
    std::vector<std::pair<int, int>> got;
    for (const Probe& p : probes) {
      const int wx = p.x * scale + p.corner * (scale - 1), wy = (p.y - top) * scale + p.corner * (scale - 1);
      Shell("xdotool mousemove " + std::to_string(wx) + " " + std::to_string(wy) + " click 1");
      bool pressed = false;
      for (int i = 0; i < 200 && !pressed; ++i) pressed = rig.ReadAtMost(window) == 1;
      EXPECT_TRUE(pressed) << wx << "," << wy;
      got.emplace_back(rig.mouse.x(), rig.mouse.y());
      for (int i = 0; i < 200 && rig.ReadAtMost(window) != 0; ++i) {
      }
    }
    return got;
  };
  std::vector<std::pair<int, int>> framed, whole;
  {
    PanelRun run;
    auto window = OpenAtTopLeft(run.rig, run.clock, 0, HostOptions::Frame::kPanel);
    ASSERT_EQ(window->scale(), 3);
    framed = landed(run.rig, *window, 3, kFrameTop);
  }
  {
    PanelRun run;
    auto window = OpenAtTopLeft(run.rig, run.clock, 2, HostOptions::Frame::kScreen);
    whole = landed(run.rig, *window, 2, 0);
  }
  ASSERT_EQ(framed.size(), probes.size());
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const auto [x, y] = std::pair(probes[i].x, probes[i].y);
    EXPECT_EQ(framed[i], std::pair(x, y)) << kControls[i / 4].name << " probe " << i % 4;
    EXPECT_EQ(whole[i], framed[i]) << kControls[i / 4].name << " probe " << i % 4;
    const ControlRect& c = kControls[i / 4];
    EXPECT_EQ(x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2, i % 4 < 2) << c.name << " probe " << i % 4;
  }
}

// Under this bare X server no window manager answers the full-screen request;
// the X window is then made the screen's size from outside, as a manager would.
TEST_F(FramedWindow, FullScreenShowsThePanelAsLargeAsItGoesAndTheWholeScreenOnceDrawnOutside) {
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  PanelRun run;
  auto& [rig, gfx, clock] = run;
  auto window = OpenFramed(rig, clock);
  PushKey(SDLK_F11);
  for (int i = 0; i < 5; ++i) window->Drain();
  ASSERT_TRUE((SDL_GetWindowFlags(HostWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
  Shell("xdotool search --name Kestrel windowmove 0 0 windowsize 1920 1080");
  // 1920 x 1080 holds the framed rows three times: 1920 x 459 from row 310.
  const RgbImage framed = Rows(ComposeRgb(rig.vga, PointerSpot{200, 144}, 3), kFrameTop * 3, kFrameBottom * 3 + 2);
  auto screen = CaptureUntil(*window, rig, rig.dir / "full.png",
                             [&](const RgbImage& s) { return FirstDifference(s, framed, 0, 310).empty(); });
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(FirstDifference(*screen, framed, 0, 310), "");
  EXPECT_EQ(screen->At(100, 300), (Rgb8{0, 0, 0})) << "the letterbox is black";
  EXPECT_EQ(screen->At(100, 310 + 459), (Rgb8{0, 0, 0}));

  // Something drawn outside the panel: the whole screen, twice, from (320, 60).
  gfx.SetViewPort(0, 0, 639, 479, true);
  gfx.SetColor(14);
  gfx.Line(100, 60, 500, 60);
  const RgbImage expected = ComposeRgb(rig.vga, PointerSpot{200, 144}, 2);
  screen = CaptureUntil(*window, rig, rig.dir / "full-whole.png",
                        [&](const RgbImage& s) { return FirstDifference(s, expected, 320, 60).empty(); });
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(FirstDifference(*screen, expected, 320, 60), "");

  // Back from full screen, the window frames the panel and the line.
  PushKey(SDLK_F11);
  for (int i = 0; i < 5; ++i) window->Drain();
  int w = 0, h = 0;
  SDL_GetWindowSize(HostWindow(), &w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(1920, 3 * (kFrameBottom - (60 - 4) + 1)));
}

TEST_F(FramedWindow, ADrawingOutsideTheFrameMakesTheWindowGrowToShowIt) {
  PanelRun run;
  auto& [rig, gfx, clock] = run;
  auto window = OpenFramed(rig, clock);
  // A line in the background's colour changes nothing; one in another colour is shown.
  gfx.SetViewPort(0, 0, 639, 479, true);
  gfx.SetColor(4);
  gfx.Line(0, 60, 639, 60);
  for (int i = 0; i < 5; ++i) window->Drain();
  window->Present();
  int w = 0, h = 0;
  SDL_GetWindowSize(HostWindow(), &w, &h);
  EXPECT_EQ(h, 153 * 3);
  gfx.SetColor(14);
  gfx.Line(100, 60, 500, 60);
  window->Present();
  SDL_GetWindowSize(HostWindow(), &w, &h);
  const int top = 60 - 4;
  EXPECT_EQ(std::pair(w, h), std::pair(1920, 3 * (kFrameBottom - top + 1))) << "the line's row with its margin";
  gfx.OutTextXY(100, 400, "below");
  window->Present();
  SDL_GetWindowSize(HostWindow(), &w, &h);
  EXPECT_GE(h, 3 * (400 + gfx.TextHeight("below") - top)) << "the text's rows too";
  const int rows = h / 3;
  const RgbImage expected = Rows(ComposeRgb(rig.vga, PointerSpot{200, 144}, 3), top * 3, (top + rows) * 3 - 1);
  const auto screen = CaptureUntil(*window, rig, rig.dir / "grown.png",
                                   [&](const RgbImage& s) { return FirstDifference(s, expected, 0, 0).empty(); });
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(FirstDifference(*screen, expected, 0, 0), "");
  EXPECT_EQ(screen->At(300 * 3, (60 - top) * 3), rig.vga.ShownColour(14)) << "the line is in the window";
}

}  // namespace
}  // namespace kestrel::platform
