/*
 * Checks the strip of 22 track numbers and the two title lines by reading the screen back. Tests
 * of DrawTrackStrip set panelY, open the viewport and select the label font before they draw, then
 * reduce the cells to letters or look at the mouse calls. Title tests compare with a reference
 * made apart: a second Vga for console text, a second rig for the track title. Viewport rows and
 * screen rows differ by kPanelTop, so strip row 82 is read at 226.
 */
#include "panel/track_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/palette.h"
#include "panel/widgets.h"
#include "panel_fixture.h"

namespace kestrel::panel {
namespace {

using testing::PanelRig;

constexpr int kPanelTop = 144;

void SelectLabelFont(PanelRig& rig) { rig.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4); }

// What each of the 22 cells shows: 'L' lit, 'C' current, 'd' dim, '-' no number.
std::string ReadStrip(const PanelRig& rig) {
  std::string out;
  for (int n = 1; n <= 22; ++n) {
    // Cells are 16 wide at a pitch of 18: cell 1 covers x 131 to 146, cell 22 covers 509 to 524.
    const int x = 131 + 18 * (n - 1);
    std::set<int> c = rig.ColoursIn(x, kPanelTop + 82, x + 15, kPanelTop + 95);
    // Colour 0 is the empty ground. What remains must be a single colour, so a cell painted in two
    // gives '?'.
    c.erase(0);
    if (c.empty()) {
      out += '-';
    } else if (c == std::set<int>{colour::kLit}) {
      out += 'L';
    } else if (c == std::set<int>{colour::kCurrent}) {
      out += 'C';
    } else if (c == std::set<int>{colour::kUnlit}) {
      out += 'd';
    } else {
      out += '?';
    }
  }
  return out;
}

// One disc and the strip it must give. Tracks from first to last are lit, later cells are dim and
// earlier ones are not drawn. For tracks 3 to 10 with 4 current, cells 1 and 2 read '-', 3 'L', 4
// 'C', 5 to 10 'L' and 11 to 22 'd'.
struct StripCase {
  const char* name;
  std::uint8_t first, last, discChanged;
  std::int16_t current;
  std::string cells;
};

class DrawTrackStripCases : public ::testing::TestWithParam<StripCase> {};

TEST_P(DrawTrackStripCases, ShowsEachNumberInItsColour) {
  const StripCase& c = GetParam();
  PanelRig rig;
  rig.ctx.player.panelY = kPanelTop;
  // The viewport takes its corner from panelY, so the assignment has to come first; ReadStrip
  // looks at fixed screen rows below kPanelTop.
  rig.OpenPanelViewport();
  SelectLabelFont(rig);
  rig.ctx.player.discInfo.firstTrack = c.first;
  rig.ctx.player.discInfo.lastTrack = c.last;
  rig.ctx.player.discChanged = c.discChanged;
  rig.ctx.player.currentTrack = c.current;
  DrawTrackStrip(rig.ctx);
  EXPECT_EQ(ReadStrip(rig), c.cells);
  // Nothing lands beside the strip, whatever the current track.
  EXPECT_EQ(rig.ColoursIn(0, kPanelTop + 82, 130, kPanelTop + 95), std::set<int>{0});
  EXPECT_EQ(rig.ColoursIn(527, kPanelTop + 82, 639, kPanelTop + 95), std::set<int>{0});
}

// Track 23 of 30 has no cell of its own, and the whole strip goes dim, as it does while
// discChanged is set. Current track 0 marks no cell, and a first track of 0 counts as 1.
INSTANTIATE_TEST_SUITE_P(Discs, DrawTrackStripCases,
                         ::testing::Values(StripCase{"twelveTracksFiveCurrent", 1, 12, 0, 5, "LLLLCLLLLLLLdddddddddd"},
                                           StripCase{"thirtyTracksFiveCurrent", 1, 30, 0, 5, "LLLLCLLLLLLLLLLLLLLLLL"},
                                           StripCase{"thirtyTracksPastTheStrip", 1, 30, 0, 23,
                                                     "dddddddddddddddddddddd"},
                                           StripCase{"discChanged", 1, 12, 1, 5, "dddddddddddddddddddddd"},
                                           StripCase{"firstTrackThree", 3, 10, 0, 4, "--LCLLLLLLdddddddddddd"},
                                           StripCase{"firstTrackZero", 0, 5, 0, 2, "LCLLLddddddddddddddddd"},
                                           StripCase{"noCurrentTrack", 1, 12, 0, 0, "LLLLLLLLLLLLdddddddddd"}),
                         [](const ::testing::TestParamInfo<StripCase>& p) { return std::string(p.param.name); });

// Each number stands whole inside the face of its raised cell, as the front
// panel draws the cells: clear of the one-pixel bevel on every side.
TEST(DrawTrackStrip, EveryNumberLiesWholeInsideItsCell) {
  PanelRig strip;
  // No viewport is opened in this test, so row 82 is a screen row here.
  for (int i = 0; i < 22; ++i) DrawButton(strip.ctx, static_cast<std::int16_t>(131 + 18 * i), 82, 16, 14, 1, 1, "", "");
  SelectLabelFont(strip);
  // The 22 numbers are drawn before the first check, so a number painted over by a later neighbour
  // is caught.
  for (std::int16_t n = 1; n <= 22; ++n) DrawTrackNumber(strip.ctx, n, colour::kLit);
  for (std::int16_t n = 1; n <= 22; ++n) {
    SCOPED_TRACE(n);
    PanelRig alone;
    SelectLabelFont(alone);
    DrawTrackNumber(alone.ctx, n, colour::kLit);
    const auto digits = alone.PointsOf(colour::kLit, 0, 0, 639, 479);
    ASSERT_FALSE(digits.empty());
    const int left = 131 + 18 * (n - 1);
    for (const auto& [x, y] : digits) {
      EXPECT_EQ(strip.At(x, y), colour::kLit) << x << "," << y << " is painted over";
      // For number 1 the face runs from x 132 to 145 and from y 83 to 94.
      EXPECT_TRUE(x > left && x < left + 15 && y > 82 && y < 82 + 13) << x << "," << y << " is not inside the face";
    }
  }
}

TEST(DrawTrackStrip, FirstTrackZeroBecomesOneAndEarlierCellsKeepTheirLook) {
  PanelRig rig;
  rig.ctx.player.panelY = kPanelTop;
  rig.OpenPanelViewport();
  SelectLabelFont(rig);
  rig.ctx.player.discInfo = {0x0A, 0, 5, 0};
  rig.ctx.player.currentTrack = 1;
  DrawTrackStrip(rig.ctx);
  // The strip writes the corrected first track back into the player state, so the change outlasts
  // the drawing.
  EXPECT_EQ(rig.ctx.player.discInfo.firstTrack, 1);

  // A disc that starts at 3 draws nothing in cells 1 and 2: they stay dim.
  rig.ctx.player.discChanged = 1;
  // The first drawing lit cells 1 to 5 and this one dims all 22. The two leading d's in the result
  // therefore show cells left alone; on a fresh screen they would read '-'.
  DrawTrackStrip(rig.ctx);
  rig.ctx.player.discChanged = 0;
  rig.ctx.player.discInfo = {0x0A, 3, 8, 0};
  rig.ctx.player.currentTrack = 3;
  DrawTrackStrip(rig.ctx);
  EXPECT_EQ(ReadStrip(rig), "ddCLLLLLdddddddddddddd");
}

TEST(DrawTrackStrip, HidesThePointerExceptWhileTheDiscIsChanging) {
  PanelRig rig;
  rig.ctx.player.panelY = kPanelTop;
  rig.OpenPanelViewport();
  SelectLabelFont(rig);
  rig.ctx.player.discInfo = {0x0A, 1, 12, 0};
  rig.ctx.player.currentTrack = 1;
  DrawTrackStrip(rig.ctx);
  EXPECT_TRUE(rig.mouseCalls.empty()) << "no mouse, no calls";

  rig.ctx.player.mousePresent = 1;
  DrawTrackStrip(rig.ctx);
  // One hide and one show for the strip as a whole, not a pair for each number.
  EXPECT_EQ(rig.mouseCalls, (std::vector<std::uint16_t>{testing::kHide, testing::kShow}));

  rig.mouseCalls.clear();
  rig.ctx.player.discChanged = 1;
  DrawTrackStrip(rig.ctx);
  EXPECT_TRUE(rig.mouseCalls.empty());
}

// The console line as the BIOS would paint it, cell by cell.
platform::Vga ExpectedConsoleLine(std::string_view cells, int row, std::uint8_t colour) {
  platform::Vga v;
  v.SetGraphicsMode(true);
  // WriteCell counts columns and rows from 1, and a cell is 8 x 16 pixels: column 18 starts at x
  // 136 and row 11 at y 160. Forty cells end at x 455.
  for (std::size_t i = 0; i < cells.size(); ++i)
    v.WriteCell(18 + static_cast<int>(i), row, static_cast<std::uint8_t>(cells[i]), colour);
  return v;
}

bool SameRows(const platform::Vga& a, const platform::Vga& b, int y1, int y2) {
  for (int y = y1; y <= y2; ++y)
    for (int x = 0; x < platform::Vga::kWidth; ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

struct TitleCase {
  const char* name;
  std::string text;
  std::string cells;  // the 40 cells written
};

class WriteTitleLineCases : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WriteTitleLineCases, WritesFortyCellsAtColumnEighteen) {
  const TitleCase& c = GetParam();
  ASSERT_EQ(c.cells.size(), 40u);
  PanelRig rig;
  // Colour 3 under the line tests two things: the padding blanks must overwrite it, and the pixels
  // left of 136 and right of 455 must keep it.
  rig.Fill(0, 160, 639, 175, 3);
  WriteTitleLine(rig.ctx, 1, c.text, colour::kLit);

  platform::Vga expected = ExpectedConsoleLine(c.cells, 11, colour::kLit);
  for (int y = 160; y <= 175; ++y)
    for (int x = 0; x < 640; ++x)
      if (x < 136 || x > 455) expected.SetPixel(x, y, 3);
  EXPECT_TRUE(SameRows(rig.vga, expected, 160, 175));
  EXPECT_EQ(rig.ColoursIn(136, 176, 455, 479), std::set<int>{0}) << "nothing below the line";

  // The same line on the text screen, where the console keeps what was written.
  PanelRig text;
  text.runtime.RouteConsoleToBios(false);
  WriteTitleLine(text.ctx, 1, c.text, colour::kLit);
  const std::string& log = text.runtime.console_log();
  // With a shorter log the unsigned size() - 42 would wrap round and make substr throw.
  ASSERT_GE(log.size(), 42u);
  EXPECT_EQ(log.substr(log.size() - 42), c.cells + "\r\n");
}

// Forty different characters, so a lost, doubled or shifted one changes the result.
const std::string kForty = "0123456789ABCDEFGHIJabcdefghijKLMNOPQRST";

// Up to 40 characters are padded with blanks; from 41 on, 37 characters and three full stops fill
// the 40 cells. Each of the four control bytes becomes one '?', so the count holds: 9 characters
// and 31 blanks.
INSTANTIATE_TEST_SUITE_P(Lengths, WriteTitleLineCases,
                         ::testing::Values(TitleCase{"forty", kForty, kForty},
                                           TitleCase{"fortyOne", kForty + "U", kForty.substr(0, 37) + "..."},
                                           TitleCase{"long", std::string(255, 'x'), std::string(37, 'x') + "..."},
                                           TitleCase{"five", "Blues", "Blues" + std::string(35, ' ')},
                                           TitleCase{"empty", "", std::string(40, ' ')},
                                           // Bytes the console would act on instead of showing.
                                           TitleCase{"consoleControls", "a\rb\nc\bd\ae",
                                                     "a?b?c?d?e" + std::string(31, ' ')}),
                         [](const ::testing::TestParamInfo<TitleCase>& p) { return std::string(p.param.name); });

TEST(WriteTitleLine, RowTwoLandsOnTheTrackTitleAndThePointerIsHidden) {
  PanelRig rig;
  rig.ctx.player.mousePresent = 1;
  WriteTitleLine(rig.ctx, 2, "No disk", colour::kUnlit);
  EXPECT_TRUE(SameRows(rig.vga, ExpectedConsoleLine("No disk" + std::string(33, ' '), 12, colour::kUnlit), 0, 479));
  EXPECT_EQ(rig.mouseCalls, (std::vector<std::uint16_t>{testing::kHide, testing::kShow}));
}

struct TitlesRig : PanelRig {
  explicit TitlesRig(std::int16_t panelX = 0, std::int16_t panelY = kPanelTop) {
    ctx.player.panelX = panelX;
    ctx.player.panelY = panelY;
    OpenPanelViewport();
    ctx.player.currentTrack = 3;
    ctx.player.discTitle = "Kind of Blue";
  }
};

// Where the track title's pixels would be if `text` were drawn there.
std::set<testing::Point> TrackTitlePixels(std::string_view text) {
  TitlesRig ref;
  ref.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  ref.gfx.SetColor(colour::kLit);
  // OutTextXY counts from the viewport's corner, so screen row 176 becomes 32. The x stays 136
  // because this panel stands at 0.
  ref.gfx.OutTextXY(136, 176 - kPanelTop, text);
  return ref.PointsOf(colour::kLit, 0, 0, 639, 479);
}

TEST(DrawTitles, ClearsTheTrackTitleAreaAndDrawsTheTitle) {
  TitlesRig rig;
  // The fill reaches past the title area on the left, right and bottom. DrawTitles must clear x
  // 136 to 520 and y 176 to 192, and leave colour 3 at columns 135 and 521 and at row 193.
  rig.Fill(130, 176, 530, 200, 3);
  rig.ctx.player.trackTable[3].title = "So What";
  DrawTitles(rig.ctx);
  EXPECT_EQ(rig.PointsOf(colour::kLit, 136, 176, 520, 192), TrackTitlePixels("So What"));
  EXPECT_EQ(rig.ColoursIn(136, 176, 520, 192), (std::set<int>{0, colour::kLit}));
  EXPECT_EQ(rig.At(135, 180), 3);
  EXPECT_EQ(rig.At(521, 180), 3);
  EXPECT_EQ(rig.At(300, 193), 3);
  // The disc title, as console text in the lit colour.
  platform::Vga disc = ExpectedConsoleLine("Kind of Blue" + std::string(28, ' '), 11, colour::kLit);
  EXPECT_EQ(rig.PointsOf(colour::kLit, 136, 160, 455, 175).size(), [&] {
    std::size_t n = 0;
    for (int y = 160; y <= 175; ++y)
      for (int x = 136; x <= 455; ++x) n += disc.Pixel(x, y) == colour::kLit;
    return n;
  }());

  // An empty title must still clear the area, or the previous track's title would stay on the
  // screen.
  rig.ctx.player.trackTable[3].title.clear();
  DrawTitles(rig.ctx);
  EXPECT_EQ(rig.ColoursIn(136, 176, 520, 192), std::set<int>{0});
}

TEST(DrawTitles, ATitleTooWideEndsInOneFullStopInPlaceOfACharacter) {
  TitlesRig rig;
  std::string title;
  for (int i = 0; title.size() < 120; ++i) title += "Freddie Freeloader " + std::to_string(i) + " ";
  rig.ctx.player.trackTable[3].title = title;
  rig.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  ASSERT_GT(rig.gfx.TextWidth(title), 320);

  // The longest prefix that still fits once its last character is a full stop.
  std::string expected;
  // k is the length of the candidate: k - 1 characters of the title and the full stop. Lengths are
  // tried downwards, so the first one that fits in 320 pixels is the longest.
  for (std::size_t k = title.size() - 1; k > 0; --k) {
    std::string candidate = title.substr(0, k - 1) + ".";
    if (rig.gfx.TextWidth(candidate) <= 320) {
      expected = candidate;
      break;
    }
  }
  ASSERT_FALSE(expected.empty());
  // If the character before the stop were a stop too, the result could not show that just one was
  // added.
  ASSERT_NE(expected[expected.size() - 2], '.');

  DrawTitles(rig.ctx);
  EXPECT_EQ(rig.PointsOf(colour::kLit, 136, 176, 520, 192), TrackTitlePixels(expected));
  EXPECT_NE(TrackTitlePixels(expected), TrackTitlePixels(expected.substr(0, expected.size() - 1) + ".."));
}

TEST(DrawTitles, StayAtTheirScreenPlacesWhenThePanelMoves) {
  TitlesRig usual;
  usual.ctx.player.trackTable[3].title = "Blue in Green";
  DrawTitles(usual.ctx);

  // This viewport starts 6 rows lower, so screen row 176 is its row 26 instead of 32.
  TitlesRig moved(0, 150);
  moved.ctx.player.trackTable[3].title = "Blue in Green";
  DrawTitles(moved.ctx);
  EXPECT_TRUE(SameRows(usual.vga, moved.vga, 0, 479));

  // With the panel's left edge at 200 the track title is clipped there; the
  // disc title is console text and ignores the viewport.
  TitlesRig clipped(200, kPanelTop);
  // Fill writes to the screen directly and so also colours the part left of the viewport. The
  // track title starts at 136, 64 pixels outside; those columns must keep colour 3, as neither the
  // clearing nor the text may reach them.
  clipped.Fill(0, 0, 639, 479, 3);
  clipped.ctx.player.trackTable[3].title = "Blue in Green, the second take of the day";
  DrawTitles(clipped.ctx);
  EXPECT_EQ(clipped.ColoursIn(136, 176, 199, 192), std::set<int>{3});
  EXPECT_FALSE(clipped.PointsOf(colour::kLit, 136, 160, 199, 175).empty());
  EXPECT_EQ(clipped.ColoursIn(200, 176, 520, 192), (std::set<int>{0, colour::kLit}));
}

}  // namespace
}  // namespace kestrel::panel
