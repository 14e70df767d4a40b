/*
 * Runs AboutSettingsDialog against scripted clicks and keys, then checks the screen, the settings
 * in memory and the files on disk. Each test queues its script first; the dialog call plays it,
 * with the Check lambdas looking at the open dialog and the later assertions at what it left
 * behind. The scripts end in something that closes the dialog, an Esc or a right click. Time on
 * the rig's clock passes only in waits, so elapsed milliseconds count the arrow flashes exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog_rig.h"
#include "dialogs/about_settings.h"
#include "panel/palette.h"
#include "panel/track_strip.h"

namespace kestrel::dialogs {
namespace {

using namespace testing;

// One cell serves both directions: a press on its upper half steps the value up, one on its lower
// half steps it down.
const std::string kArrow = "\x12";
// The same bytes as the rig's default file, so a comparison with it shows that the default file
// was left alone.
const std::string kIni = "[kstp]\r\nScanTime=12\r\nFFRewTime=12\r\n";

std::string SettingsIni(int scan, int skip) {
  return "[kstp]\r\nScanTime=" + std::to_string(scan) + "\r\nFFRewTime=" + std::to_string(skip) + "\r\n";
}

TEST(SettingsDialog, OpensWithBothFieldsInTheirCellsAndHoldsTheReadout) {
  // Two different values, so that swapped fields would show, and one of a single digit to show the
  // padding.
  DialogRig rig(SettingsIni(7, 25));
  rig.Check([&] {
       // The value frame's edges lie in the cells either side of the value.
       EXPECT_TRUE(rig.CellsRead(44, kScanRow, "Scan Time:", 7));
       EXPECT_TRUE(rig.CellsRead(55, kScanRow, " 7", 15));  // right-aligned in two cells
       EXPECT_TRUE(rig.CellsRead(58, kScanRow, kArrow, 10));
       EXPECT_TRUE(rig.CellsRead(35, kSkipRow, "FF & Rev Skip Time:", 7));
       EXPECT_TRUE(rig.CellsRead(55, kSkipRow, "25", 15));
       EXPECT_TRUE(rig.CellsRead(58, kSkipRow, kArrow, 10));
       // The sunken frames around the two value cells: dark top edge, light bottom edge.
       for (const int top : {144 + 30, 144 + 62}) {
         // Column 56 starts at pixel 440, and text row 12 covers y 176 to 191. The frame's edges
         // at 174 and 192 therefore lie just outside the digits; for row 14 they are 206 and 224.
         EXPECT_EQ(rig.vga.Pixel(440, top), 5);
         EXPECT_EQ(rig.vga.Pixel(440, top + 18), 8);
       }
       EXPECT_EQ(rig.ctx.player.liveReadout, 0);
       EXPECT_TRUE(rig.mouse.pointer_shown());
     })
      .Esc();
  AboutSettingsDialog(rig.ctx);
  EXPECT_EQ(rig.ctx.player.liveReadout, 1);
  EXPECT_TRUE(rig.mouse.pointer_shown());
}

// The lettering of the logo block: every pixel the text draws shows in the
// dialog, inside its light bar and clear of the bar's last row.
TEST(SettingsDialog, TheLogoBlocksLetteringStandsWholeInsideItsLightBars) {
  struct Lettering {
    int x, y;
    const char* text;
    int barTop, barBottom;  // panel rows of its bar, columns 525 to 606
  };
  const Lettering lettering[] = {{528, 37, "K E S T R E L", 39, 47}, {534, 84, "P L A Y E R", 86, 94}};
  DialogRig rig;
  rig.Check([&] {
       for (const Lettering& l : lettering) {
         SCOPED_TRACE(l.text);
         // The text is drawn by itself on an empty screen to learn which pixels it owns. Each of
         // those must have the same colour in the dialog, so anything painted over the lettering
         // later shows up as a difference.
         platform::Vga alone;
         platform::Graphics gfx(alone);
         int driver = platform::kVgaDriver, mode = platform::kVgaHi;
         gfx.InitGraph(driver, mode, "");
         // The same viewport as the dialog's panel, because the positions in the table are
         // relative to the panel.
         gfx.SetViewPort(0, kPanelY, 639, kPanelY + 144, true);
         gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
         gfx.SetColor(6);
         gfx.OutTextXY(l.x, l.y, l.text);
         int pixels = 0;
         for (int y = 0; y < platform::Vga::kHeight; ++y)
           for (int x = 0; x < platform::Vga::kWidth; ++x) {
             if (alone.Pixel(x, y) != 6) continue;
             ++pixels;
             EXPECT_EQ(rig.vga.Pixel(x, y), 6) << x << "," << y << " is painted over";
             EXPECT_TRUE(x >= 525 && x <= 606 && y >= kPanelY + l.barTop && y < kPanelY + l.barBottom)
                 << x << "," << y << " is not inside the bar";
           }
         // Without this, a text that draws nothing would pass, as the loop would have no pixel to
         // check.
         EXPECT_GT(pixels, 0);
         // The bar's last row must be colour 7 over its full 82 columns, so no letter reaches into
         // it.
         EXPECT_EQ(rig.CountOf(7, 525, kPanelY + l.barBottom, 606, kPanelY + l.barBottom), 606 - 525 + 1);
       }
     })
      .Esc();
  AboutSettingsDialog(rig.ctx);
}

// The About lines: every pixel each draws shows in the dialog, inside the
// titled frame's edges.
TEST(SettingsDialog, TheAboutLinesStandWholeInsideTheirFrame) {
  DialogRig rig;
  rig.Check([&] {
       // The version is taken from the context, so the expected line follows the program's own
       // version text.
       const std::string lines[] = {"KESTREL CD PLAYER v" + rig.ctx.versionText, "GREY HARBOUR edition",
                                    "(C) The Kestrel project", "Made by the Kestrel team",
                                    "https://kestrel.example.org/"};
       const int xs[] = {44, 48, 48, 56, 32};
       for (int i = 0; i < 5; ++i) {
         SCOPED_TRACE(lines[i]);
         platform::Vga alone;
         platform::Graphics gfx(alone);
         int driver = platform::kVgaDriver, mode = platform::kVgaHi;
         gfx.InitGraph(driver, mode, "");
         gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
         gfx.SetColor(15);
         // No viewport is set on this screen, so these are screen positions: the lines start at y
         // 176, 192, 208, 224 and 240, one text row apart.
         gfx.OutTextXY(xs[i], 176 + 16 * i, lines[i]);
         int pixels = 0;
         for (int y = 0; y < platform::Vga::kHeight; ++y)
           for (int x = 0; x < platform::Vga::kWidth; ++x) {
             if (alone.Pixel(x, y) != 15) continue;
             ++pixels;
             EXPECT_EQ(rig.vga.Pixel(x, y), 15) << x << "," << y << " is painted over";
             // In numbers, columns 24 to 197 and rows 168 to 255 are inside the frame.
             EXPECT_TRUE(x > 23 && x < 22 + 178 - 2 && y > kPanelY + 23 && y < kPanelY + 22 + 92 - 2)
                 << x << "," << y << " is not inside the frame";
           }
         EXPECT_GT(pixels, 0);
       }
     })
      .Esc();
  AboutSettingsDialog(rig.ctx);
}

// A read at a limit changes nothing and costs no time, so steps can be smaller than reads: 58 held
// for three reads makes one step to 59, then two reads without effect.
struct ArrowCase {
  const char* name;
  std::int16_t scan, skip;  // before
  int x, y;                 // screen position of the press
  int reads;                // mouse reads the left button is held for
  std::int16_t wantScan, wantSkip;
  int steps;  // each a 100 ms flash
};

class ArrowTest : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(ArrowTest, StepsWithinOneToFiftyNineWithAFlashEach) {
  const ArrowCase& c = GetParam();
  DialogRig rig(SettingsIni(c.scan, c.skip));
  std::vector<std::uint8_t> before;
  // The Move that presses the button is itself the first read, so only reads - 1 more are held
  // before the release.
  rig.Check([&] { before = rig.vga.framebuffer(); })
      .Move(c.x, c.y, 1)
      .Hold(c.reads - 1, 1)
      .Hold(1, 0)
      .Check([&] {
        // The clock starts at 0 and polling adds nothing to it, so three steps must read exactly
        // 300 ms.
        EXPECT_EQ(rig.clock.NowMs(), 100 * c.steps);
        if (c.steps == 0) {
          EXPECT_EQ(rig.vga.framebuffer(), before) << "nothing is drawn at a limit";
        }
        for (const auto& [row, value] : {std::pair{kScanRow, c.wantScan}, std::pair{kSkipRow, c.wantSkip}}) {
          char cells[8];
          std::snprintf(cells, sizeof cells, "%2d", value);
          EXPECT_TRUE(rig.CellsRead(55, row, cells, 15)) << "row " << row;
          EXPECT_TRUE(rig.CellsRead(58, row, kArrow, 10)) << "row " << row;
        }
      })
      .Esc();
  AboutSettingsDialog(rig.ctx);
  EXPECT_EQ(rig.ctx.settings.scanTime, c.wantScan);
  EXPECT_EQ(rig.ctx.settings.ffRewTime, c.wantSkip);
  EXPECT_EQ(rig.ReadIni(), SettingsIni(c.scan, c.skip)) << "stepping saves nothing";
}

// The arrow's cell, column 58, covers pixels 456 to 463, but its leftmost pixel column is dead. In
// the scan field y 176 to 183 steps up and 184 to 191 steps down; in the skip field the halves are
// 208 to 215 and 216 to 223. A value from the file may lie outside 1 to 59: it is kept as it is
// and can only be stepped towards the range, so 75 goes to 74 but not to 76.
INSTANTIATE_TEST_SUITE_P(Cases, ArrowTest,
                         ::testing::Values(ArrowCase{"HeldFrom58StopsAt59", 58, 12, kArrowX, 176, 3, 59, 12, 1},
                                           ArrowCase{"ScanUpperHalfEnd", 20, 12, kArrowX, 183, 1, 21, 12, 1},
                                           ArrowCase{"ScanLowerHalfStart", 20, 12, kArrowX, 184, 1, 19, 12, 1},
                                           ArrowCase{"ScanDownAtOne", 1, 12, kArrowX, 191, 2, 1, 12, 0},
                                           ArrowCase{"SkipUpAt59", 12, 59, kArrowX, 208, 1, 12, 59, 0},
                                           ArrowCase{"SkipDownAtOne", 12, 1, kArrowX, kSkipDownY, 1, 12, 1, 0},
                                           ArrowCase{"SkipHeldUpStepsOncePerRead", 12, 30, kArrowX, 215, 3, 12, 33, 3},
                                           ArrowCase{"SkipLowerHalfEnd", 12, 30, kArrowX, 223, 1, 12, 29, 1},
                                           ArrowCase{"LeftmostPixelColumn", 20, 12, 456, kScanUpY, 1, 20, 12, 0},
                                           ArrowCase{"FirstLiveColumn", 20, 12, 457, kScanUpY, 1, 21, 12, 1},
                                           ArrowCase{"LastLiveColumn", 20, 12, 463, kScanUpY, 1, 21, 12, 1},
                                           ArrowCase{"PastTheCell", 20, 12, 464, kScanUpY, 1, 20, 12, 0},
                                           ArrowCase{"AboveTheScanCell", 20, 12, kArrowX, 175, 1, 20, 12, 0},
                                           ArrowCase{"BetweenTheFields", 20, 12, kArrowX, 200, 1, 20, 12, 0},
                                           ArrowCase{"ZeroFromTheFileGoesUp", 0, 12, kArrowX, kScanUpY, 1, 1, 12, 1},
                                           ArrowCase{"ZeroFromTheFileDoesNotGoDown", 0, 12, kArrowX, kScanDownY, 1, 0,
                                                     12, 0},
                                           ArrowCase{"SeventyFiveDoesNotGoUp", 12, 75, kArrowX, kSkipUpY, 1, 12, 75, 0},
                                           ArrowCase{"SeventyFiveGoesDown", 12, 75, kArrowX, kSkipDownY, 1, 12, 74, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SettingsDialog, TheArrowFlashesWhiteForOneHundredMilliseconds) {
  DialogRig rig;
  struct Look {
    std::int64_t ms;
    bool white, valueShown;
  };
  std::vector<Look> during;
  // The pump calls this on every Drain, which is the only chance to see the screen during the
  // flash: the script's own checks run on mouse reads, after the wait is over.
  rig.pump.during_wait = [&] {
    // Looking for 11, one down from the default 12, shows that the new value is drawn before the
    // wait and not after it.
    during.push_back(
        {rig.clock.NowMs(), rig.CellsRead(58, kSkipRow, kArrow, 15), rig.CellsRead(55, kSkipRow, "11", 15)});
  };
  rig.Move(kArrowX, kSkipDownY, 1)
      .Hold(1, 0)
      .Check([&] {
        EXPECT_TRUE(rig.CellsRead(58, kSkipRow, kArrow, 10));
        EXPECT_TRUE(rig.mouse.pointer_shown());
      })
      .Esc();
  AboutSettingsDialog(rig.ctx);
  // Later key tests look in too, once the wait is over, so only the looks before 100 ms count.
  std::erase_if(during, [](const Look& l) { return l.ms >= 100; });
  // Ten looks from 0 to 90 ms mean one every 10 ms. The assertion has to stop the test here, since
  // front() and back() need a list that isn't empty.
  ASSERT_EQ(during.size(), 10u);
  EXPECT_EQ(during.front().ms, 0);
  EXPECT_EQ(during.back().ms, 90);
  for (const Look& l : during) {
    EXPECT_TRUE(l.white) << "at " << l.ms << " ms";
    EXPECT_TRUE(l.valueShown) << "at " << l.ms << " ms";
  }
}

TEST(SettingsDialog, AValueWiderThanTwoCellsIsLaidOutAgainWhenItShrinks) {
  struct Case {
    int scan;
    int y;
    std::string cells;
  };
  // Both values take three cells and shrink to two after one step towards the range. The click
  // still goes to column 58 although the arrow is drawn in column 59 at that moment, so the live
  // area does not move with the arrow.
  for (const Case& c : {Case{100, kScanDownY, "99"}, Case{-10, kScanUpY, "-9"}}) {
    DialogRig rig(SettingsIni(c.scan, 12));
    rig.Check([&] {
         // Shown unaltered, the arrow one cell further right.
         EXPECT_TRUE(rig.CellsRead(55, kScanRow, std::to_string(c.scan).substr(0, 2), 15));
         // Pixels 448 to 455 are column 57, the third cell of the value. White pixels there show
         // that its last digit is drawn and not cut off.
         EXPECT_GT(rig.CountOf(15, 448, 176, 455, 191), 0);
         EXPECT_TRUE(rig.CellsRead(59, kScanRow, kArrow, 10));
       })
        .Move(kArrowX, c.y, 1)
        .Hold(1, 0)
        .Check([&] {
          EXPECT_TRUE(rig.CellsRead(55, kScanRow, c.cells, 15)) << c.scan;
          EXPECT_EQ(rig.CountOf(15, 448, 176, 455, 191), 0) << "no digit left in the third cell";
          EXPECT_TRUE(rig.CellsRead(58, kScanRow, kArrow, 10)) << c.scan;
          // The arrow has moved back to column 58, and its old cell must be blank or two arrows
          // would show.
          EXPECT_TRUE(rig.CellsRead(59, kScanRow, " ", 0)) << c.scan;
          EXPECT_EQ(rig.clock.NowMs(), 100);
        })
        .Esc();
    AboutSettingsDialog(rig.ctx);
  }
}

TEST(SettingsDialog, SaveThenOkWritesTheSettingsAndKeepsTheOldFileAsBackup) {
  DialogRig rig;
  // No backup exists yet, so the one found at the end was made by this save.
  ASSERT_FALSE(std::filesystem::exists(rig.Ibk()));
  // Both fields change, scan from 12 to 13 and skip from 12 to 11, so the saved file proves that
  // each value reaches its own key.
  rig.Click(kArrowX, kScanUpY)
      .Click(kArrowX, kSkipDownY)
      .Click(kSaveX, kSaveY)
      .Check([&] {
        // The box opens with the pointer on Cancel.
        EXPECT_EQ(rig.mouse.x(), kBoxX + 92);
        EXPECT_EQ(rig.mouse.y(), kPanelY + kBoxY + 70);
        EXPECT_EQ(rig.ReadIni(), kIni) << "nothing is written before the answer";
      })
      .Click(kOkX, kButtonsY)
      .Esc();
  AboutSettingsDialog(rig.ctx);
  EXPECT_TRUE(rig.pump.Finished());
  EXPECT_EQ(rig.ReadIni(), "[kstp]\r\nScanTime=13\r\nFFRewTime=11\r\n");
  // The backup holds the text from before the save, not the new values.
  EXPECT_EQ(::kestrel::testing_support::ReadBytes(rig.Ibk()), kIni);
}

// Each script adds its steps between the change of a value and the closing Esc, and must leave the
// confirmation box closed, because the box does not take the Esc.
struct NoSaveCase {
  const char* name;
  void (*script)(DialogRig&);
};

void CancelInTheBox(DialogRig& rig) { rig.Click(kSaveX, kSaveY).Click(kCancelX, kButtonsY); }
// Pressed on Save but released 40 pixels to its right, so the box should not open and no Cancel
// click is queued.
void SaveReleasedOutside(DialogRig& rig) { rig.Move(kSaveX, kSaveY, 1).Move(kSaveX + 40, kSaveY, 1).Hold(1, 0); }
// Letting go of OK 30 pixels below it leaves the box open, so a real click on Cancel has to
// follow.
void OkReleasedOutsideThenCancel(DialogRig& rig) {
  rig.Click(kSaveX, kSaveY)
      .Move(kOkX, kButtonsY, 1)
      .Move(kOkX, kButtonsY + 30, 1)
      .Hold(1, 0)
      .Click(kCancelX, kButtonsY);
}

class NoSaveTest : public ::testing::TestWithParam<NoSaveCase> {};

TEST_P(NoSaveTest, SavesNothingButTheChangedValuesStay) {
  DialogRig rig;
  // A value is changed first, so that an unwanted save would be visible in the file as 13 instead
  // of 12.
  rig.Click(kArrowX, kScanUpY);
  GetParam().script(rig);
  rig.Esc();
  AboutSettingsDialog(rig.ctx);
  EXPECT_TRUE(rig.pump.Finished());
  // Refusing to save does not undo the step: memory keeps 13 while the file still says 12.
  EXPECT_EQ(rig.ctx.settings.scanTime, 13);
  EXPECT_EQ(rig.ReadIni(), kIni);
  EXPECT_FALSE(std::filesystem::exists(rig.Ibk()));
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSaveTest,
                         ::testing::Values(NoSaveCase{"CancelInTheBox", CancelInTheBox},
                                           NoSaveCase{"SaveReleasedOutside", SaveReleasedOutside},
                                           NoSaveCase{"OkReleasedOutsideThenCancel", OkReleasedOutsideThenCancel}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SettingsDialog, TheBoxGivesBackTheDialogUnderItWithItsCellText) {
  DialogRig rig;
  std::vector<std::uint8_t> before;
  rig.Check([&] { before = rig.vga.framebuffer(); })
      .Click(kSaveX, kSaveY)
      .Check([&] {
        EXPECT_NE(rig.vga.framebuffer(), before);
        // The label starts at pixel 344, to the right of the box's left edge at 300, and so lies
        // beneath it.
        EXPECT_FALSE(rig.CellsRead(44, kScanRow, "Scan Time: ", 7)) << "the box covers the labels";
      })
      .Click(kCancelX, kButtonsY)
      .Check([&] { EXPECT_EQ(rig.vga.framebuffer(), before); })
      .Esc();
  AboutSettingsDialog(rig.ctx);
  EXPECT_TRUE(rig.pump.Finished());
}

TEST(SettingsDialog, KeysWaitWhileTheBoxIsOpenAndAnEscThenClosesTheDialog) {
  DialogRig rig;
  // The check runs one read after the key was pushed, with the box still polling the mouse, so a
  // key still queued then was not taken by the box.
  rig.Click(kSaveX, kSaveY).Key(27).Check([&] { EXPECT_TRUE(rig.keyboard.HasKey()); }).Click(kCancelX, kButtonsY);
  // No further input: the waiting Esc alone must end the dialog.
  AboutSettingsDialog(rig.ctx);
  EXPECT_TRUE(rig.pump.Finished());
  // The Esc must be taken out of the queue, not just noticed, or the next reader of the keyboard
  // would get it too.
  EXPECT_FALSE(rig.keyboard.HasKey());
  EXPECT_FALSE(std::filesystem::exists(rig.Ibk()));
}

struct CloseCase {
  const char* name;
  bool rightButton;
  std::uint8_t discChanged;
};

class CloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, TheWholePanelComesBackWithTheTitlesOnlyForAKnownDisc) {
  const CloseCase& c = GetParam();
  DialogRig rig(kIni, c.discChanged);
  // The colour is spoiled beforehand, so that the palette comparison below passes only if the
  // dialog sets it again.
  panel::SetDacColour(rig.ctx, panel::colour::kScreen, 63, 0, 0);
  if (c.rightButton) {
    // The point lies below the panel, whose last row is 288, so a right press closes the dialog
    // wherever the pointer is. The button stays down for four reads to show that the dialog waits
    // for the release.
    rig.Move(100, 400, 2).Hold(3, 2).Hold(1, 0);
  } else {
    // Alt+] gives 0 and scan code 27: read whole and ignored, as is any other key.
    rig.ExtendedKey(27).Key('x').Hold(2, 0).Esc();
  }
  AboutSettingsDialog(rig.ctx);

  // The expected picture comes from a second rig on which no dialog was opened. Titles are added
  // there only for discChanged 0, so a changed disc must come back without them.
  DialogRig fresh(kIni, c.discChanged);
  if (c.discChanged == 0) panel::DrawTitles(fresh.ctx);
  EXPECT_EQ(rig.vga.framebuffer(), fresh.vga.framebuffer());
  EXPECT_EQ(rig.vga.ShownColour(panel::colour::kScreen), fresh.vga.ShownColour(panel::colour::kScreen));
  EXPECT_EQ(rig.ctx.player.liveReadout, 1);
  EXPECT_TRUE(rig.mouse.pointer_shown());
  // The click that closed it is used up: the player must not see the right button still held.
  EXPECT_TRUE(rig.pump.Finished());
  EXPECT_EQ(rig.mouse.buttons(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest,
                         ::testing::Values(CloseCase{"EscKnownDisc", false, 0}, CloseCase{"EscChangedDisc", false, 1},
                                           CloseCase{"RightButtonKnownDisc", true, 0},
                                           CloseCase{"RightButtonChangedDisc", true, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kestrel::dialogs
