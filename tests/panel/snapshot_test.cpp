// Draws the whole panel for a disc with titles, as the graphics phase brings
// it up, and writes it as $KESTREL_BUILD_DIR/panel.png for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "panel/front_panel.h"
#include "panel/palette.h"
#include "panel/segment_readout.h"
#include "panel/track_strip.h"
#include "panel_fixture.h"
#include "platform/presenter/png_snapshot.h"

namespace kestrel::panel {
namespace {

using testing::PanelRig;

// Must run before the drawing, which takes the panel position and the titles from this state.
// Titles are stored by track number, so titles[4] goes to trackTable[5], the current track. The
// disc title has 52 characters, more than the 40 cells of the console line, so the picture shows a
// shortened title too.
void LoadDisc(PlayerState& p) {
  p.panelX = 0;
  p.panelY = 144;
  p.discInfo = {0x0A, 1, 12, 0};
  p.currentTrack = 5;
  p.cdVolumeLeft = 11;
  p.discTitle = "Miles Davis - Kind of Blue (Columbia 1959, remaster)";
  const char* titles[] = {
      "So What",   "Freddie Freeloader", "Blue in Green",
      "All Blues", "Flamenco Sketches",  "Flamenco Sketches (alternate take), recorded in the afternoon of April 22nd"};
  for (int i = 0; i < 6; ++i) p.trackTable[i + 1].title = titles[i];
  for (int i = 7; i <= 12; ++i) p.trackTable[i].title = "Bonus track " + std::to_string(i);
}

// A running readout, as the playback monitor shows it: track 5 at 3:07 of 9:26.
void DrawRunningReadout(PanelRig& rig) {
  platform::Graphics& g = rig.gfx;
  // The widths below are measured in this font, so it has to be selected first.
  g.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  const int wt = g.TextWidth("Track");
  const int wi = g.TextWidth("Time");
  const int wtt = g.TextWidth("Track time");
  auto at = [](int v) { return static_cast<std::int16_t>(v); };
  // Lit colon dots take the current colour, so this stays ahead of the two DrawReadoutColon calls.
  g.SetColor(colour::kLit);
  DrawSegmentNumber(rig.ctx, at(132 + wt + 6), 50, 5, colour::kLit, 1);
  DrawSegmentNumber(rig.ctx, at(206 + wi + 6), 50, 3, colour::kLit, 0);
  // The two minute cells reach from +6 to +32, the colon stands at +38 and the seconds start at
  // +44. The leading zero turns 7 into 07.
  DrawSegmentNumber(rig.ctx, at(206 + wi + 44), 50, 7, colour::kLit, 1);
  DrawSegmentNumber(rig.ctx, at(308 + wtt + 4), 50, 9, colour::kLit, 0);
  DrawSegmentNumber(rig.ctx, at(308 + wtt + 42), 50, 26, colour::kLit, 1);
  DrawReadoutColon(rig.ctx, at(206 + wi + 38), 50, 1);
  DrawReadoutColon(rig.ctx, at(308 + wtt + 36), 50, 1);
  DrawPlayIndicator(rig.ctx, 1);
}

TEST(PanelSnapshot, WritesThePanelAsShown) {
  PanelRig rig;
  LoadDisc(rig.ctx.player);
  SaveAndBlankPalette(rig.ctx);
  SetPanelColours(rig.ctx);
  rig.gfx.SetBkColor(colour::kShade);
  // Set before DrawFrontPanel because the closing checks look at the colours shown, not at the
  // colour indexes in the pixels.
  rig.ctx.player.fadeInPending = 1;
  DrawFrontPanel(rig.ctx);
  DrawTitles(rig.ctx);
  DrawRunningReadout(rig);

  const char* dir = std::getenv("KESTREL_BUILD_DIR");
  // Without the variable the picture goes to the system's temporary directory.
  const std::filesystem::path out =
      std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / "panel.png";
  ASSERT_TRUE(platform::WritePng(out.string(), rig.vga));

  const auto image = platform::ReadPng(out.string());
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 640);
  ASSERT_EQ(image->height, 480);
  // The screen holds colour indexes and the picture holds colours, so each index goes through
  // ShownColour before the two are compared. The first mismatch ends the test.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(image->At(x, y), rig.vga.ShownColour(rig.At(x, y))) << x << "," << y;
  // The fade-in has brought up the panel's own colours.
  EXPECT_NE(rig.vga.ShownColour(colour::kScreen), rig.vga.ShownColour(colour::kBackground));
  EXPECT_NE(rig.vga.ShownColour(colour::kLit), platform::Rgb8{});
}

}  // namespace
}  // namespace kestrel::panel
