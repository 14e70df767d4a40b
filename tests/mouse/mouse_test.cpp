/*
 * Calls the program's mouse functions and checks them against the emulated mouse that answers
 * interrupt 33h on a Machine. Input enters from the host side through HostMove and HostButtons,
 * and leaves through ReadMouse or the mouse's own getters. The fixture installs the mouse, gives
 * it a pump and resets it, in that order, so a test starts with a hidden pointer and no vertical
 * range. Two tests go without the fixture, to try a machine whose mouse is absent or whose handler
 * gives another answer.
 */
#include "platform/mouse/mouse.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mouse/mouse_calls.h"

namespace kestrel::platform {
namespace {
using namespace kestrel::mouse;

// Counts the polls the driver asks for and can move the pointer from inside
// one, as the host does when input arrives.
class FakePump : public EventPump {
 public:
  explicit FakePump(Mouse& mouse) : mouse_(mouse) {}
  void Poll() override {
    ++polls;
    // The callback is empty unless a test sets one, and calling an empty std::function throws.
    if (on_poll) on_poll(mouse_);
  }
  void Drain() override {}
  bool QuitPending() const override { return false; }
  void ArmQuit(bool) override {}

  int polls = 0;
  std::function<void(Mouse&)> on_poll;

 private:
  Mouse& mouse_;
};

class MouseTest : public testing::Test {
 protected:
  MouseTest() {
    mouse.Install(machine);
    // The pump must be in place before a test reads the mouse, since a read polls it first.
    mouse.SetPump(&pump);
    std::int16_t buttons = 0;
    present = ResetMouse(machine, buttons);
    button_count = buttons;
  }

  Machine machine;
  Mouse mouse;
  // Keeps a reference to the mouse, so it has to be declared after it.
  FakePump pump{mouse};
  bool present = false;
  // Neither -1 here nor false above is what a good reset gives, so a reset that never answered
  // would show.
  int button_count = -1;
};

TEST_F(MouseTest, ResetReportsTwoButtonsAndAHiddenPointer) {
  Regs regs;
  machine.Interrupt(0x33, regs);
  EXPECT_EQ(regs.ax, 0xFFFF);
  // FFFFh in BX is the driver's way of saying two buttons; ResetMouse turns it into the 2 checked
  // below.
  EXPECT_EQ(regs.bx, 0xFFFF);
  EXPECT_TRUE(present);
  EXPECT_EQ(button_count, 2);
  EXPECT_FALSE(mouse.pointer_shown());
}

TEST(MouseAbsent, ResetAnswersZeroAndNothingElseActs) {
  Machine machine;
  Mouse mouse(false);
  mouse.Install(machine);
  // Starts at 7 to prove that a failed reset still writes the count.
  std::int16_t buttons = 7;
  EXPECT_FALSE(ResetMouse(machine, buttons));
  EXPECT_EQ(buttons, 0);
  ShowMouse(machine);
  EXPECT_FALSE(mouse.pointer_shown());
}

TEST(MouseButtonCount, AnyOtherBxMeansThreeButtons) {
  Machine machine;
  // A bare handler replaces the mouse, because the emulated one answers FFFFh in BX and could not
  // show this case.
  machine.SetVector(0x33, [](Regs& regs) {
    regs.ax = 0xFFFF;
    regs.bx = 0x0003;
  });
  std::int16_t buttons = 0;
  EXPECT_TRUE(ResetMouse(machine, buttons));
  EXPECT_EQ(buttons, 3);
}

TEST_F(MouseTest, HideCounterShowsOnlyAtZeroAndShowNeverGoesAbove) {
  // From the reset onwards the counter runs 1, 0, 0, 1, 2, 1, 0, 1, and the pointer shows only at
  // 0.
  ShowMouse(machine);
  EXPECT_TRUE(mouse.pointer_shown());
  ShowMouse(machine);  // extra show: stays at zero
  EXPECT_EQ(mouse.hide_counter(), 0);
  HideMouse(machine);  // so one hide hides it again
  EXPECT_FALSE(mouse.pointer_shown());
  HideMouse(machine);
  ShowMouse(machine);
  EXPECT_FALSE(mouse.pointer_shown()) << "two hides need two shows";
  ShowMouse(machine);
  EXPECT_TRUE(mouse.pointer_shown());
  HideMouse(machine);  // the shutdown's last hide
  EXPECT_FALSE(mouse.pointer_shown());
}

TEST_F(MouseTest, ResetHidesThePointerAgain) {
  ShowMouse(machine);
  std::int16_t buttons = 0;
  ResetMouse(machine, buttons);
  EXPECT_FALSE(mouse.pointer_shown());
  EXPECT_EQ(mouse.hide_counter(), 1);
}

TEST_F(MouseTest, ReadPollsTheHostFirstAndReportsItsState) {
  // The move happens inside the poll, so the read returns it only if it polls before it takes the
  // position.
  pump.on_poll = [](Mouse& m) {
    m.HostMove(100, 200);
    m.HostButtons(0b101);
  };
  std::int16_t x = 0, y = 0;
  const std::uint16_t buttons = ReadMouse(machine, x, y);
  EXPECT_EQ(pump.polls, 1);
  EXPECT_EQ(buttons, 0b101);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
}

TEST_F(MouseTest, VerticalRangeClampsThePointerAndLaterMoves) {
  // Row 400 lies below the coming range, so setting the range must pull the pointer up to 286
  // without any further move.
  mouse.HostMove(600, 400);
  SetMouseVerticalRange(machine, 144, 286);
  EXPECT_EQ(mouse.y(), 286);
  EXPECT_EQ(mouse.x(), 600) << "the horizontal range stays the whole screen";

  struct Case {
    int x, y, want_x, want_y;
  };
  // The rows probe both ends of the range from inside and outside: 143 becomes 144, while 144 and
  // 286 stay. Columns are held to 0 to 639. Host input and the program's own move must clamp
  // alike.
  for (const Case c : {Case{30, 164, 30, 164}, Case{0, 0, 0, 144}, Case{639, 479, 639, 286}, Case{-5, 143, 0, 144},
                       Case{700, 287, 639, 286}, Case{320, 144, 320, 144}, Case{320, 286, 320, 286}}) {
    mouse.HostMove(c.x, c.y);
    EXPECT_EQ(std::pair(mouse.x(), mouse.y()), std::pair(c.want_x, c.want_y)) << "host " << c.x << "," << c.y;
    MoveMouse(machine, static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
    EXPECT_EQ(std::pair(mouse.x(), mouse.y()), std::pair(c.want_x, c.want_y)) << "move " << c.x << "," << c.y;
  }
}

TEST_F(MouseTest, VerticalRangeTakesItsEndsInEitherOrderAndStaysOnScreen) {
  EXPECT_EQ(mouse.vertical_range(), std::nullopt) << "none before the program sets one";
  SetMouseVerticalRange(machine, 286, 144);
  EXPECT_EQ(mouse.vertical_range(), (MouseRows{144, 286}));
  mouse.HostMove(10, 0);
  EXPECT_EQ(mouse.y(), 144);
  // Ends beyond the screen are cut to its rows, so -100 to 1000 becomes 0 to 479.
  SetMouseVerticalRange(machine, -100, 1000);
  mouse.HostMove(10, 479);
  EXPECT_EQ(mouse.y(), 479);
  mouse.HostMove(10, -1);
  EXPECT_EQ(mouse.y(), 0);
  EXPECT_EQ(mouse.vertical_range(), (MouseRows{0, 479}));
  std::int16_t buttons = 0;
  ResetMouse(machine, buttons);
  EXPECT_EQ(mouse.vertical_range(), std::nullopt) << "a reset forgets the range";
}

TEST_F(MouseTest, MoveTellsTheWarpListenerTheClampedPosition) {
  std::vector<std::pair<int, int>> warps;
  mouse.SetWarpListener([&](int x, int y) { warps.emplace_back(x, y); });
  SetMouseVerticalRange(machine, 144, 286);
  MoveMouse(machine, 30, 164);
  MoveMouse(machine, 800, 10);
  // Two calls for two moves: setting the range did not call the listener. The assertion also
  // guards the indexing below.
  ASSERT_EQ(warps.size(), 2u);
  EXPECT_EQ(warps[0], std::pair(30, 164));
  EXPECT_EQ(warps[1], std::pair(639, 144));
}

TEST_F(MouseTest, HostButtonsKeepOnlyTheThreeButtonBits) {
  mouse.HostButtons(0xFFFF);
  std::int16_t x = 0, y = 0;
  EXPECT_EQ(ReadMouse(machine, x, y), 0b111);
}

}  // namespace
}  // namespace kestrel::platform
