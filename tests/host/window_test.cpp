// The real SDL2 window on a private Xvfb server: the same pixels as the
// headless snapshot, and the host's own keys, drops and close button.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/host_fixture.h"
#include "host/xvfb_server.h"
#include "platform/host/png_snapshot.h"

namespace kestrel::platform {
namespace {
using namespace kestrel::mouse;

using testing_support::HostRig;

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is dropped, so callers judge by the text.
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
  // Sixteen bars of 40 pixels fill the 640 columns; index 5 covers x from 200 to 239, which the
  // pixel checks at x = 203 rely on.
  for (int i = 0; i < 16; ++i) {
    for (int y = 300; y < 340; ++y) {
      for (int x = i * 40; x < i * 40 + 40; ++x) vga.SetPixel(x, y, static_cast<std::uint8_t>(i));
    }
  }
  for (int t = 0; t < 200; ++t) vga.SetPixel(100 + t, 50 + t / 2, 14);
  vga.WriteCell(2, 2, 'K', 15);
  // Set after the bars are drawn: the pixels keep index 5 and only the colour behind it changes.
  // The 6-bit levels 10, 40 and 63 show as 40, 162 and 255.
  vga.SetDac(vga.Attribute(5), Rgb6{10, 40, 63});
  vga.SetBkColor(1);
}

// Gives each test its own X server and a window at scale 1. The server is as large as the picture,
// so screen, window and picture coordinates agree. The environment is set in SetUp because SDL
// reads it when the host is created later.
class WindowTest : public testing::Test {
 protected:
  // A skip or a fatal failure in here also keeps the test body from running, so the bodies can
  // count on a display.
  void SetUp() override {
    if (!testing_support::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_ = std::make_unique<testing_support::XvfbServer>(640, 480);
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's GL drivers are loaded and unloaded with dlopen and leave allocations
    // that LeakSanitizer cannot attribute; the sanitizer run uses SDL's software renderer.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
#endif
  }

  // The host works on the rig's devices and the given clock. The tests declare both before the
  // window, so they are destroyed after it.
  std::unique_ptr<Host> OpenWindow(HostRig& rig, Clock& clock) {
    HostOptions options;
    options.video = HostOptions::Video::kWindow;
    options.scale = 1;
    options.snapshot_dir = (rig.dir / "snaps").string();
    return CreateHost(options, clock, rig.vga, rig.mouse, rig.keyboard, &rig.drive);
  }

  // SDL copies the event into its queue, so a local one will do. Call it after OpenWindow and
  // drain afterwards: the push itself handles nothing.
  static void PushKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
  }

  std::unique_ptr<testing_support::XvfbServer> xvfb_;
};

TEST_F(WindowTest, ShowsTheSamePixelsAsTheHeadlessSnapshot) {
  HostRig rig;
  DrawScene(rig.vga);
  ShowMouse(rig.machine);
  rig.mouse.HostMove(200, 120);

  const auto headless_png = rig.dir / "headless.png";
  rig.Start(std::nullopt);
  ASSERT_TRUE(rig.host->Snapshot(headless_png.string()));
  // The headless host goes before the window's host is created, so the two never share the rig's
  // screen and mouse.
  rig.host.reset();
  const auto headless = ReadPng(headless_png.string());
  ASSERT_TRUE(headless.has_value());

  RealClock clock;
  auto window = OpenWindow(rig, clock);
  EXPECT_EQ(window->scale(), 1) << "a 640 x 480 screen has no room for 2x";
  const auto screen_png = rig.dir / "screen.png";
  std::optional<RgbImage> screen;
  // The window maps and draws asynchronously: capture until it shows, then compare.
  for (int attempt = 0; attempt < 50; ++attempt) {
    for (int i = 0; i < 5; ++i) window->Drain();
    // Entering the window moved the pointer to where the X pointer rests; put it back.
    rig.mouse.HostMove(200, 120);
    window->Present();
    Shell("import -window root png:'" + screen_png.string() + "' 2>&1");
    screen = ReadPng(screen_png.string());
    // A match ends the loop early. Otherwise it makes 50 tries with 100 ms between them, and the
    // last capture goes on to the checks below, which report the difference.
    if (screen && screen->rgb == headless->rgb) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(screen.has_value()) << "no capture of the X screen";
  // The sizes are checked before the loop reads both images at the same coordinates.
  ASSERT_EQ(screen->width, 640);
  ASSERT_EQ(screen->height, 480);
  int differing = 0;
  std::string first;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (screen->At(x, y) == headless->At(x, y)) continue;
      if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(differing, 0) << "first difference at " << first;
  // The scene is really there: the bars, the changed DAC register, the pointer.
  EXPECT_EQ(screen->At(5 * 40 + 3, 310), rig.vga.ShownColour(5));
  EXPECT_EQ(screen->At(5 * 40 + 3, 310), (Rgb8{40, 162, 255}));
  EXPECT_EQ(screen->At(201, 123), rig.vga.ShownColour(15)) << "the pointer's fill";
  // The pointer is at (200, 120), so this is a pixel inside its shape. It is laid over the picture
  // only when shown; the diagonal passes this column at y = 100, so the framebuffer still holds 0
  // here.
  EXPECT_EQ(rig.vga.Pixel(201, 123), 0) << "and not in the framebuffer";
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
  // Whoever takes a drop event frees the name with SDL_free, so it has to come from SDL's own
  // allocator; a string literal here would be an invalid free.
  drop.drop.file = SDL_strdup("/images/dropped disc.cue");
  SDL_PushEvent(&drop);
  PushKey(SDLK_ESCAPE);
  // Printable characters arrive as text input, escape as a key press, so both ways into the
  // keyboard are covered.
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "a", sizeof text.text.text);
  SDL_PushEvent(&text);
  for (int i = 0; i < 5; ++i) window->Drain();

  // F8 and F12 account for one eject and one snapshot; the two presses of F11 add nothing to
  // either. The dropped path keeps its space.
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
  // Press and release are both queued before this first read, yet the click is not lost: it is
  // read once as 1 with its position, and the next read gives 0.
  EXPECT_EQ(rig.Read(), 1);
  EXPECT_EQ(rig.mouse.x(), 100);
  EXPECT_EQ(rig.mouse.y(), 150);
  EXPECT_EQ(rig.Read(), 0);

  // Arming comes before the close event. The request then leaves the next read as an exception and
  // still counts as pending after it was thrown.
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
  // Focus arrives as an event some time after the pointer moves, so up to 20 reads give the host a
  // chance to take it in.
  for (int i = 0; i < 20 && SDL_GetMouseFocus() == nullptr; ++i) rig.Read();
  ASSERT_NE(SDL_GetMouseFocus(), nullptr) << "the pointer is over the window";
  MoveMouse(rig.machine, 30, 164);
  // These reads let the motion event caused by the warp come through before the position is
  // checked.
  for (int i = 0; i < 5; ++i) rig.Read();
  // The space after 164 is part of the match, so a longer number such as 1640 would not pass.
  EXPECT_EQ(Shell("xdotool getmouselocation").rfind("x:30 y:164 ", 0), 0u) << Shell("xdotool getmouselocation");
  EXPECT_EQ(rig.mouse.x(), 30) << "the warp's own motion event brings no change";
  EXPECT_EQ(rig.mouse.y(), 164);
}

}  // namespace
}  // namespace kestrel::platform
