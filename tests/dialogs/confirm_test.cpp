/*
 * Drives ConfirmDialog with scripted mouse reads and checks the answer it returns, the pixels it
 * restores and the width it chooses. The call returns only when the box closes, so the tests queue
 * their steps on a DialogRig first, and whatever must be seen while the box is open runs as a
 * lambda inside the script. A script has to end with a click that answers, because the pump throws
 * ScriptRanOut once the dialog has gone on reading too long after the last step.
 */
#include "dialogs/confirm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_rig.h"

namespace kestrel::dialogs {
namespace {

using namespace testing;

constexpr const char* kShort = "Are you sure?";
constexpr const char* kLong = "Write both settings to the configuration file now?";

// Screen point of a position inside the box at (kBoxX, kBoxY) of the panel.
int ScreenX(int dx) { return kBoxX + dx; }
// The box is placed relative to the panel, so y needs the panel's top added: dy 70 becomes 144 +
// 20 + 70 = 234. The panel starts at column 0, which is why ScreenX adds only the box's corner.
int ScreenY(int dy) { return kPanelY + kBoxY + dy; }

bool Ask(DialogRig& rig, const char* message = kShort) {
  return ConfirmDialog(rig.ctx, kBoxX, kBoxY, "Save Settings", message);
}

TEST(ConfirmDialog, GivesBackEverythingUnderItExactly) {
  for (const char* message : {kShort, kLong}) {
    DialogRig rig;
    // Every colour, and cell text over it, where the box and its edges go.
    for (int y = kPanelY; y <= kPanelY + 144; ++y)
      for (int x = 0; x < 640; ++x) rig.vga.SetPixel(x, y, static_cast<std::uint8_t>((x * 7 + y * 3) % 16));
    for (int row = 10; row <= 18; ++row) {
      rig.runtime.TextColor(row);
      rig.runtime.GotoXY(30, row);
      rig.runtime.Write("cell text under the box, row " + std::to_string(row));
    }
    const std::vector<std::uint8_t> before = rig.vga.framebuffer();
    // The check inside the script proves that the box was drawn at all; otherwise a dialog that
    // draws nothing would pass the comparison below. The click lands inside Cancel, hence the
    // false answer.
    rig.Check([&] { EXPECT_NE(rig.vga.framebuffer(), before); }).Click(ScreenX(101), ScreenY(73));
    EXPECT_FALSE(Ask(rig, message));
    EXPECT_EQ(rig.vga.framebuffer(), before) << message;
    EXPECT_TRUE(rig.mouse.pointer_shown());
  }
}

// The press comes without a move, so the answer depends on where the dialog itself put the
// pointer: (92, 70) lies within Cancel's columns 81 to 121 and rows 65 to 81.
TEST(ConfirmDialog, OpensWithThePointerOnCancelSoAClickInPlaceCancels) {
  DialogRig rig;
  rig.Check([&] {
       EXPECT_EQ(rig.mouse.x(), ScreenX(92));
       EXPECT_EQ(rig.mouse.y(), ScreenY(70));
       EXPECT_TRUE(rig.mouse.pointer_shown());
       EXPECT_EQ(rig.ctx.player.liveReadout, 0);
     })
      .Hold(1, 1)
      .Hold(1, 0);
  EXPECT_FALSE(Ask(rig));
  EXPECT_TRUE(rig.pump.Finished());
  EXPECT_EQ(rig.ctx.player.liveReadout, 1);
}

enum class Answer { kNone, kOk, kCancel };

struct HitCase {
  const char* name;
  int dx, dy;  // from the box's corner
  std::uint16_t buttons;
  Answer answer;
};

class HitAreaTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitAreaTest, OnlyALeftClickInsideAButtonAnswers) {
  const HitCase& c = GetParam();
  DialogRig rig;
  rig.Move(ScreenX(c.dx), ScreenY(c.dy), c.buttons).Hold(1, 0);
  // A miss and a Cancel both return false, so the return value alone can't tell them apart. The
  // extra click can: if the first one had closed the box, this one would stay unread and
  // Finished() would fail.
  if (c.answer == Answer::kNone) rig.Click(ScreenX(101), ScreenY(73));  // the box must still be open
  EXPECT_EQ(Ask(rig), c.answer == Answer::kOk);
  EXPECT_TRUE(rig.pump.Finished());
}

// The cases stand in pairs on either side of each edge: OK takes columns 17 to 57 and rows 65 to
// 81, so 16 and 58 miss. The buttons value is a bit mask, and 3, left and right together, does not
// count as a left click.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitAreaTest,
    ::testing::Values(
        HitCase{"OkLeftColumn", 16, 70, 1, Answer::kNone}, HitCase{"OkFirstColumn", 17, 70, 1, Answer::kOk},
        HitCase{"OkLastColumn", 57, 70, 1, Answer::kOk}, HitCase{"OkRightOutline", 58, 70, 1, Answer::kNone},
        HitCase{"OkTopRow", 30, 64, 1, Answer::kNone}, HitCase{"OkFirstRow", 30, 65, 1, Answer::kOk},
        HitCase{"OkLastRow", 30, 81, 1, Answer::kOk}, HitCase{"BelowTheButtons", 30, 82, 1, Answer::kNone},
        HitCase{"BetweenTheButtons", 70, 70, 1, Answer::kNone}, HitCase{"CancelLeftColumn", 80, 70, 1, Answer::kNone},
        HitCase{"CancelFirstColumn", 81, 65, 1, Answer::kCancel},
        HitCase{"CancelLastColumn", 121, 81, 1, Answer::kCancel},
        HitCase{"CancelRightOutline", 122, 70, 1, Answer::kNone}, HitCase{"OnTheMessage", 40, 35, 1, Answer::kNone},
        HitCase{"RightButtonOnOk", 30, 70, 2, Answer::kNone}, HitCase{"BothButtonsOnOk", 30, 70, 3, Answer::kNone},
        HitCase{"MiddleButtonOnCancel", 100, 70, 4, Answer::kNone}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ConfirmDialog, OkPressedAndReleasedOutsideLeavesTheBoxOpen) {
  DialogRig rig;
  rig.Move(ScreenX(37), ScreenY(73), 1).Move(ScreenX(37), ScreenY(120), 1).Hold(1, 0).Click(ScreenX(37), ScreenY(73));
  EXPECT_TRUE(Ask(rig));
  EXPECT_TRUE(rig.pump.Finished());
}

// The rightmost outline pixel on a row between the title rule and the buttons.
int RightEdge(const DialogRig& rig) {
  // Searching from the right finds the box's outer edge before its inner frame.
  for (int x = 639; x >= 0; --x)
    if (rig.vga.Pixel(x, ScreenY(40)) == 6) return x;
  return -1;
}

// The right edge of the box while it is open, on a cleared panel.
int OpenBoxRightEdge(const char* message, int& textWidth) {
  // The panel is cleared to colour 0 first, so that RightEdge can't take one of its own pixels of
  // colour 6 for the box's. The text style is set before measuring because the width depends on
  // the font.
  DialogRig rig;
  rig.gfx.SetFillStyle(platform::kSolidFill, 0);
  rig.gfx.Bar(0, 0, 639, 144);
  rig.gfx.SetTextStyle(platform::kSmallFont, platform::kHorizDir, 4);
  textWidth = rig.gfx.TextWidth(message);
  int edge = -1;
  rig.Check([&] { edge = RightEdge(rig); }).Click(ScreenX(101), ScreenY(73));
  Ask(rig, message);
  return edge;
}

TEST(ConfirmDialog, TheWidthFollowsALongMessage) {
  int textWidth = 0;
  const int edge = OpenBoxRightEdge(kLong, textWidth);
  // Above 100 the text needs more than 164 pixels, past the 126 the buttons need, so the message
  // alone decides the width.
  ASSERT_GT(textWidth, 100);
  EXPECT_EQ(edge, ScreenX(textWidth + 64));
}

TEST(ConfirmDialog, AShortMessageStillGivesABoxAroundBothButtons) {
  int textWidth = 0;
  const int edge = OpenBoxRightEdge(kShort, textWidth);
  EXPECT_GE(edge, ScreenX(textWidth + 64));
  // Cancel's outline stands at 122, the inner frame 4 pixels inside the box's edge.
  EXPECT_GT(edge, ScreenX(122 + 4));
}

}  // namespace
}  // namespace kestrel::dialogs
