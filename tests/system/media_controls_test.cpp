// What the desktop's requests press: the button table against the panel as
// the panel's own code draws it, the check that a dialog covers a button,
// and the window title the view gives.
#include "platform/system/media_controls.h"

#include <gtest/gtest.h>

#include "panel/front_panel.h"
#include "panel/palette.h"
#include "panel/widgets.h"
#include "platform/graphics/graphics.h"
#include "platform/keyboard/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/os/clock.h"
#include "platform/runtime/runtime.h"
#include "platform/vga/vga.h"
#include "player/monitor.h"
#include "records/context.h"

namespace kestrel::platform {
namespace {

using Kind = desktop::Intent::Kind;
using Status = desktop::PlaybackStatus;

// The panel drawn at its place on the screen, as the graphics phase has it.
struct DrawnPanel {
  DrawnPanel() {
    options.args = {"test.exe"};
    options.output = nullptr;
    vga.Install(machine);
    int driver = kVgaDriver;
    int mode = kVgaHi;
    gfx.InitGraph(driver, mode, "");
    ctx.player.panelX = 0;
    ctx.player.panelY = 144;
    panel::DrawFrontPanel(ctx);
  }
  Machine machine;
  Vga vga;
  VirtualClock clock;
  Keyboard keyboard;
  Runtime::Options options;
  Runtime runtime{options, clock, keyboard, vga, nullptr};
  Graphics gfx{vga};
  Context ctx{machine, runtime, gfx};
};

desktop::PanelView ViewWith(Status status) {
  desktop::PanelView view;
  view.hasDisc = true;
  view.status = status;
  view.track = 3;
  return view;
}

TEST(MediaControls, EachRequestPressesAButtonThePanelDrawsThere) {
  DrawnPanel panel;
  const struct {
    desktop::Intent intent;
    Status status;
  } cases[] = {
      {{Kind::kPlay}, Status::kStopped},
      {{Kind::kPlay}, Status::kPaused},
      {{Kind::kPause}, Status::kPlaying},
      {{Kind::kPlayPause}, Status::kStopped},
      {{Kind::kPlayPause}, Status::kPlaying},
      {{Kind::kStop}, Status::kPlaying},
      {{Kind::kNext}, Status::kPlaying},
      {{Kind::kPrevious}, Status::kStopped},
      {{Kind::kSeek, 5'000'000}, Status::kPlaying},
      {{Kind::kSeek, -5'000'000}, Status::kPlaying},
  };
  for (const auto& c : cases) {
    const auto button = ButtonFor(c.intent, ViewWith(c.status));
    ASSERT_TRUE(button.has_value()) << static_cast<int>(c.intent.kind);
    EXPECT_TRUE(ButtonUncovered(panel.vga, *button))
        << static_cast<int>(c.intent.kind) << " at " << button->x << "," << button->y;
  }
}

TEST(MediaControls, RequestsThatWouldDoSomethingElseOrNothingPressNothing) {
  // The panel's Play restarts a playing track; its Pause would resume a paused one.
  EXPECT_FALSE(ButtonFor({Kind::kPlay}, ViewWith(Status::kPlaying)));
  EXPECT_FALSE(ButtonFor({Kind::kPause}, ViewWith(Status::kPaused)));
  EXPECT_FALSE(ButtonFor({Kind::kPause}, ViewWith(Status::kStopped)));
  EXPECT_FALSE(ButtonFor({Kind::kSeek, 0}, ViewWith(Status::kPlaying)));
  EXPECT_FALSE(ButtonFor({Kind::kRaise}, ViewWith(Status::kPlaying)));
  // Play and PlayPause on a paused disc are the Play button, which resumes
  // even in a track's first second, where Pause does nothing.
  const int play_x = ButtonFor({Kind::kPlay}, ViewWith(Status::kStopped))->x;
  EXPECT_EQ(ButtonFor({Kind::kPlay}, ViewWith(Status::kPaused))->x, play_x);
  EXPECT_EQ(ButtonFor({Kind::kPlayPause}, ViewWith(Status::kPaused))->x, play_x);
  EXPECT_NE(ButtonFor({Kind::kPlayPause}, ViewWith(Status::kPlaying))->x, play_x);
}

TEST(MediaControls, AButtonPressedStillCountsAndOneCoveredDoesNot) {
  DrawnPanel panel;
  const PanelButton play = *ButtonFor({Kind::kPlay}, ViewWith(Status::kStopped));
  // The pressed look (bevel swapped) while a click is on it.
  panel.gfx.SetViewPort(0, 0, 639, 479, true);
  panel::DrawButton(panel.ctx, static_cast<std::int16_t>(play.x), static_cast<std::int16_t>(play.y),
                    static_cast<std::int16_t>(play.width), static_cast<std::int16_t>(play.height), 2, 0, "Play", ">");
  EXPECT_TRUE(ButtonUncovered(panel.vga, play));
  // A dialog's frame over the panel's rows, as the Settings dialog draws it.
  panel.gfx.SetViewPort(0, 144, 639, 288, true);
  panel.gfx.SetFillStyle(kSolidFill, panel::colour::kBackground);
  panel.gfx.Bar(0, 0, 639, 143);
  panel::DrawRaisedFrame(panel.ctx, 0, 0, 640, 144, 2);
  panel::DrawSunkenFrame(panel.ctx, 4, 4, 632, 136, 2);
  for (const Kind kind : {Kind::kPlay, Kind::kStop, Kind::kNext, Kind::kPrevious}) {
    EXPECT_FALSE(ButtonUncovered(panel.vga, *ButtonFor({kind}, ViewWith(Status::kStopped)))) << static_cast<int>(kind);
  }
  // Off the graphics screen nothing is pressed.
  Vga text_mode;
  EXPECT_FALSE(ButtonUncovered(text_mode, play));
}

// Rows of the screen holding a lit pixel in the labels' columns.
std::vector<int> LitRows(const Vga& vga) {
  std::vector<int> rows;
  for (int y = 144; y < 290; ++y) {
    for (int x = 470; x < 540; ++x) {
      if (vga.Pixel(x, y) == panel::colour::kLit) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST(MediaControls, RepeatIsOnWhileThePanelsRepeatLabelIsLit) {
  DrawnPanel panel;
  EXPECT_FALSE(RepeatLit(panel.vga));
  player::DrawScanLabel(panel.ctx, true);
  EXPECT_FALSE(RepeatLit(panel.vga)) << "Scan lit above it, rows " << testing::PrintToString(LitRows(panel.vga));
  player::DrawScanLabel(panel.ctx, false);
  player::DrawRepeatLabel(panel.ctx, true);
  EXPECT_TRUE(RepeatLit(panel.vga)) << "rows " << testing::PrintToString(LitRows(panel.vga));
  player::DrawRepeatLabel(panel.ctx, false);
  EXPECT_FALSE(RepeatLit(panel.vga));

  // Setting the loop presses Repeat only when the panel's differs.
  desktop::PanelView view = ViewWith(Status::kPlaying);
  const auto press = ButtonFor({Kind::kRepeat, 0, true}, view);
  ASSERT_TRUE(press.has_value());
  EXPECT_TRUE(ButtonUncovered(panel.vga, *press));
  EXPECT_FALSE(ButtonFor({Kind::kRepeat, 0, false}, view));
  view.repeat = true;
  EXPECT_TRUE(ButtonFor({Kind::kRepeat, 0, false}, view));
  EXPECT_FALSE(ButtonFor({Kind::kRepeat, 0, true}, view));
}

TEST(MediaControls, TheWindowTitleNamesTheTrackAsThePanelShowsIt) {
  desktop::PanelView view = ViewWith(Status::kPlaying);
  EXPECT_EQ(WindowTitleFor(view), "Kestrel: 03");
  view.trackTitle = "Ólöf – Við";
  EXPECT_EQ(WindowTitleFor(view), "Kestrel: 03 Ólöf – Við");
  view.track = 12;
  EXPECT_EQ(WindowTitleFor(view), "Kestrel: 12 Ólöf – Við");
  EXPECT_EQ(WindowTitleFor({}), "Kestrel: No disk");
}

TEST(MediaControls, NoDriveOrNoDiscShowsNoDisc) { EXPECT_FALSE(PanelViewOf(nullptr).hasDisc); }

}  // namespace
}  // namespace kestrel::platform
