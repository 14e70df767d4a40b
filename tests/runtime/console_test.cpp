/*
 * Runs the runtime's console, clock, keyboard and command line against a virtual clock and an
 * event pump that counts its calls. Console output takes one of two paths: a byte log for the
 * terminal, or character cells drawn on the VGA once the console is routed to the BIOS. Tests of
 * the second path compare pixels with a reference cell instead of text. Halt and RunError leave by
 * throwing ProgramExit, so their tests catch it and read the code.
 */
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"

namespace kestrel::platform {
namespace {

class CountingPump final : public EventPump {
 public:
  explicit CountingPump(Keyboard& keyboard) : keyboard_(keyboard) {}
  void Poll() override {
    // The count goes up before the comparison, so the first poll is number 1 and the default of -1
    // matches none. Equality makes the key arrive on a single poll.
    if (++polls == key_after_polls) keyboard_.Push('k');
  }
  void Drain() override { ++drains; }
  bool QuitPending() const override { return false; }
  void ArmQuit(bool) override {}

  int polls = 0;
  int drains = 0;
  int key_after_polls = -1;

 private:
  // Not owned: the keyboard must outlive the pump.
  Keyboard& keyboard_;
};

struct RuntimeRig {
  explicit RuntimeRig(bool terminal = false, std::vector<std::string> args = {"C:/KSTP.EXE"})
      : pump(keyboard),
        rt({std::move(args), {{"BLASTER", "A220 T6"}}, terminal, nullptr}, clock, keyboard, vga, &pump) {}
  // Members are built in this order, whatever the initializer list says. The pump refers to the
  // keyboard, and the runtime is given the four others, so it has to stay last.
  VirtualClock clock{1};
  Keyboard keyboard;
  Vga vga;
  CountingPump pump;
  Runtime rt;
};

TEST(Console, TextModeWritesBytesInOrder) {
  RuntimeRig r;
  r.rt.Write("ab");
  r.rt.WriteLn("c");
  r.rt.WriteLn();
  r.rt.Write("\xDB\r\n");
  EXPECT_EQ(r.rt.console_log(), "abc\r\n\r\n\xDB\r\n");
}

TEST(Console, CursorPlacementContinuesTheStream) {
  RuntimeRig r;
  r.rt.WriteLn("banner");
  r.rt.GotoXY(1, 1);  // at the start of a line already: nothing to add
  r.rt.Write("mid");
  r.rt.GotoXY(1, 1);  // back to column 1: a new line, never the top of the terminal
  r.rt.Write("x");
  // The cursor stands in column 2 after the x, so three blanks bring it to column 5.
  r.rt.GotoXY(5, 1);  // further right on the same line: padded
  r.rt.Write("y");
  r.rt.GotoXY(3, 4);  // another row: a new line, then padded
  r.rt.Write("z");
  EXPECT_EQ(r.rt.console_log(), "banner\r\nmid\r\nx   y\r\n  z");
}

TEST(Console, AnsiSequencesOnlyOnATerminal) {
  for (const bool terminal : {false, true}) {
    RuntimeRig r(terminal);
    r.rt.WriteLn("x");
    r.rt.TextColor(12);
    r.rt.GotoXY(1, 5);  // still at the start of a line: a colour change is no text
    r.rt.Write("red");
    r.rt.ClrEol();
    r.rt.TextColor(7);
    EXPECT_EQ(r.rt.text_colour(), 7);
    // Colour 12 becomes code 91 and colour 7 becomes 39, the terminal's default foreground.
    // Without a terminal the same calls leave just the text, though the colour is still
    // remembered.
    EXPECT_EQ(r.rt.console_log(), terminal ? "x\r\n\x1b[91mred\x1b[K\x1b[39m" : "x\r\nred") << terminal;
  }
}

// What a single cell looks like when the BIOS writes `ch` there directly.
std::vector<std::uint8_t> Cell(const Vga& vga, int column, int row) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 16; ++y) {
    // Columns and rows count from 1 and a cell is 8 by 16 pixels, so column 10, row 5 starts at
    // pixel 72, 64.
    for (int x = 0; x < 8; ++x) pixels.push_back(vga.Pixel(8 * (column - 1) + x, 16 * (row - 1) + y));
  }
  return pixels;
}

// Draws the expected cell on a fresh Vga, so the tests need no font data of their own.
std::vector<std::uint8_t> Glyph(std::uint8_t ch, std::uint8_t colour) {
  Vga reference;
  reference.WriteCell(1, 1, ch, colour);
  return Cell(reference, 1, 1);
}

TEST(Console, BiosModeWritesCellsAtTheCursorInTheTextColour) {
  RuntimeRig r;
  r.vga.SetGraphicsMode(true);
  r.rt.RouteConsoleToBios(true);
  r.rt.TextColor(12);
  r.rt.GotoXY(10, 5);
  r.rt.Write("AB\r\nC");
  r.rt.TextColor(15);
  r.rt.Write("D");
  EXPECT_EQ(Cell(r.vga, 10, 5), Glyph('A', 12));
  EXPECT_EQ(Cell(r.vga, 11, 5), Glyph('B', 12));
  EXPECT_EQ(Cell(r.vga, 1, 6), Glyph('C', 12));  // CR to column 1, LF to the next row
  EXPECT_EQ(Cell(r.vga, 2, 6), Glyph('D', 15));
  EXPECT_EQ(r.rt.console_log(), "");  // nothing reaches the terminal
}

TEST(Console, BiosModeScrollsAtTheBottomRow) {
  RuntimeRig r;
  r.vga.SetGraphicsMode(true);
  r.rt.RouteConsoleToBios(true);
  r.rt.GotoXY(1, 30);
  r.rt.Write("X\r\nY");
  // The line feed on row 30 moves the picture up one row: X goes to row 29 and Y takes its place
  // at the bottom. Colour 7 is what a new runtime writes in.
  EXPECT_EQ(Cell(r.vga, 1, 29), Glyph('X', 7));
  EXPECT_EQ(Cell(r.vga, 1, 30), Glyph('Y', 7));
}

TEST(Console, RunErrorReportsOnTheTerminalAndHaltsWithTheNumber) {
  struct Case {
    bool bios;
    int error;
    std::uint32_t location;
    const char* expected;
  };
  // The number is padded to three digits, and the location splits into its upper and lower 16
  // bits, 0C4E:0021. The report starts on a line of its own, so "part" is ended first. Text drawn
  // through the BIOS leaves the terminal at the start of a line, and no break is added there.
  for (const Case& c : {Case{false, 5, 0x0C4E0021, "part\r\nRuntime error 005 at 0C4E:0021.\r\n"},
                        Case{true, 203, 0x00AB0F00, "Runtime error 203 at 00AB:0F00.\r\n"}}) {
    RuntimeRig r;
    if (c.bios) {
      r.vga.SetGraphicsMode(true);
      r.rt.RouteConsoleToBios(true);
      r.rt.Write("on screen");
    } else {
      r.rt.Write("part");
    }
    try {
      r.rt.RunError(c.error, c.location);
      FAIL() << "RunError returned";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, c.error);
    }
    EXPECT_EQ(r.rt.console_log(), c.expected);
  }
}

TEST(Console, HaltThrowsTheExitCode) {
  RuntimeRig r;
  try {
    r.rt.Halt(3);
    FAIL() << "Halt returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
}

TEST(Time, DelayAdvancesTheClockAndTakesInHostEvents) {
  RuntimeRig r;
  r.rt.Delay(300);
  EXPECT_EQ(r.clock.NowMs(), 300);
  EXPECT_GE(r.pump.drains, 2);  // while waiting, not only before
  // A delay of zero must return without moving the clock.
  r.rt.Delay(0);
  EXPECT_EQ(r.clock.NowMs(), 300);
}

TEST(Keys, KeyPressedDrainsAndCountsAsAPollingPass) {
  RuntimeRig r;
  EXPECT_FALSE(r.rt.KeyPressed());
  // The pass that found no key moved the clock by 1 ms; the one below, with a key waiting, leaves
  // it there. A loop that polls for a key thus makes time pass.
  EXPECT_EQ(r.clock.NowMs(), 1);
  EXPECT_EQ(r.pump.drains, 1);
  r.keyboard.PushExtended(scan::kAltR);
  EXPECT_TRUE(r.rt.KeyPressed());
  EXPECT_EQ(r.clock.NowMs(), 1);
  // An extended key is read in two calls, first a zero and then its scan code.
  EXPECT_EQ(r.rt.ReadKey(), 0);
  EXPECT_EQ(r.rt.ReadKey(), scan::kAltR);
}

TEST(Keys, ReadKeyWaitsThroughThePump) {
  RuntimeRig r;
  r.pump.key_after_polls = 3;
  EXPECT_EQ(r.rt.ReadKey(), 'k');
  // The key comes on the third poll and ReadKey must return then, without polling again.
  EXPECT_EQ(r.pump.polls, 3);
}

TEST(CommandLine, ArgumentsAndEnvironment) {
  RuntimeRig r(false, {"C:/KSTP.EXE", "-sb-"});
  // The program's own path is argument zero and is not counted. An index outside the list gives an
  // empty string, and names in the environment are case-sensitive.
  EXPECT_EQ(r.rt.ParamCount(), 1);
  EXPECT_EQ(r.rt.ParamStr(0), "C:/KSTP.EXE");
  EXPECT_EQ(r.rt.ParamStr(1), "-sb-");
  EXPECT_EQ(r.rt.ParamStr(2), "");
  EXPECT_EQ(r.rt.ParamStr(-1), "");
  EXPECT_EQ(r.rt.GetEnv("BLASTER"), "A220 T6");
  EXPECT_EQ(r.rt.GetEnv("blaster"), std::nullopt);
}

}  // namespace
}  // namespace kestrel::platform
