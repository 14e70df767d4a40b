/*
 * Checks palette changes and fades by watching what reaches the emulated DAC. The rig puts a
 * recorder in front of the video BIOS, so each block write is kept with its virtual time, while
 * the registers themselves are read back from the VGA. Most tests set some registers, run a save,
 * fade or panel colour call, and compare the recorded tables with values worked out here. Panel
 * colours go into a shadow table first and reach the screen with the next fade-in.
 */
#include "panel/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "support/program_rig.h"

namespace kestrel::panel {
namespace {

using platform::Rgb6;
using Table = std::array<std::uint8_t, 192>;

// A machine with the VGA BIOS behind a recorder that keeps every block the
// program writes to the DAC, with the virtual time it was written at.
struct PaletteRig : ::testing::Test, testing_support::ProgramRig {
  // The order matters: the BIOS handler must be installed before its vector is read, and the
  // recorder must be in place before the mode is set.
  PaletteRig() {
    vga.Install(machine);
    const platform::InterruptHandler bios = machine.Vector(0x10);
    machine.SetVector(0x10, [this, bios](platform::Regs& r) {
      // AX=1012h is the BIOS call that sets a block of DAC registers from the table at ES:DX.
      // Recording comes before the call is passed on, and every other call goes through
      // unrecorded.
      if (r.ax == 0x1012) {
        Table t{};
        machine.memory().Read(platform::FarPtr{r.es, r.dx}, t);
        writes.push_back(t);
        write_times.push_back(clock.NowMs());
      }
      bios(r);
    });
    InitVgaHi();
  }

  // Reads all 64 registers in the layout of a block write, three bytes each, so register 20 starts
  // at byte 60 and the result compares directly with a recorded table.
  Table DacNow() const {
    Table t{};
    for (int r = 0; r < 64; ++r) {
      const Rgb6 v = vga.Dac(r);
      t[static_cast<std::size_t>(r * 3)] = v.r;
      t[static_cast<std::size_t>(r * 3 + 1)] = v.g;
      t[static_cast<std::size_t>(r * 3 + 2)] = v.b;
    }
    return t;
  }

  // Bypasses INT 10h, so setting up a colour adds nothing to writes.
  void SetDacDirect(int reg, Rgb6 v) { vga.SetDac(reg, v); }

  std::vector<Table> writes;
  std::vector<std::int64_t> write_times;
};

TEST(DacRegisterOf, FollowsTheDefaultAttributeMapping) {
  // Index 6 goes to register 20 and 8 to 15 go to 56 to 63; the other indices listed keep their
  // own number.
  constexpr std::array<std::array<int, 2>, 11> kCases{
      {{0, 0}, {5, 5}, {6, 20}, {7, 7}, {8, 56}, {9, 57}, {11, 59}, {15, 63}, {16, 16}, {20, 20}, {63, 63}}};
  for (const auto& [index, reg] : kCases) EXPECT_EQ(DacRegisterOf(index), reg) << "index " << index;
}

TEST_F(PaletteRig, SetDacColourSetsTheMappedRegisterAtOnce) {
  SetDacColour(ctx, 6, 1, 2, 3);
  SetDacColour(ctx, 9, 4, 5, 6);
  SetDacColour(ctx, 40, 7, 8, 9);
  EXPECT_EQ(vga.Dac(20), (Rgb6{1, 2, 3}));
  EXPECT_EQ(vga.Dac(57), (Rgb6{4, 5, 6}));
  EXPECT_EQ(vga.Dac(40), (Rgb6{7, 8, 9}));
  EXPECT_EQ(vga.Dac(6), (Rgb6{42, 42, 0}));  // the default of register 6 stays
}

TEST_F(PaletteRig, SaveAndBlankKeepsWhatWasShownAndBlanksTheScreen) {
  SetDacDirect(33, Rgb6{1, 2, 3});
  const Table before = DacNow();
  SaveAndBlankPalette(ctx);
  for (std::size_t r = 0; r < 64; ++r)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(ctx.paletteShadow.entries[r][c], before[r * 3 + c]);
  EXPECT_EQ(DacNow(), Table{});
}

TEST_F(PaletteRig, FadeInAfterSaveAndBlankRestoresExactlyWhatWasRead) {
  SetDacDirect(1, Rgb6{63, 31, 1});
  const Table before = DacNow();
  SaveAndBlankPalette(ctx);
  // Drops what was recorded during the setup and blanking, so the count below is the fade's alone.
  writes.clear();
  const std::int64_t start = clock.NowMs();
  FadeIn(ctx);
  ASSERT_EQ(writes.size(), 32u);
  // Step k shows k/32 of each saved value, rounded down: 63 gives 1 at step 1, 31 at step 16 and
  // 63 at step 32, so the last step is exact.
  for (int k = 1; k <= 32; ++k)
    for (std::size_t i = 0; i < 192; ++i)
      ASSERT_EQ(writes[static_cast<std::size_t>(k - 1)][i], before[i] * k / 32) << "step " << k << " byte " << i;
  EXPECT_EQ(DacNow(), before);
  EXPECT_EQ(clock.NowMs(), start);  // no waits between fade-in steps
}

TEST_F(PaletteRig, FadeOutWritesThirtyTwoScaledTablesTenMillisecondsApart) {
  SetDacDirect(2, Rgb6{63, 40, 17});
  const Table shown = DacNow();
  const std::int64_t start = clock.NowMs();
  FadeOut(ctx);
  ASSERT_EQ(writes.size(), 32u);
  for (int step = 0; step < 32; ++step) {
    // The scale runs from 31/31 down to 0/31, so the first table equals the picture already shown
    // and the last is black. A value of 40 at k = 15 gives 600 / 31 = 19.
    const int k = 31 - step;
    for (std::size_t i = 0; i < 192; ++i)
      ASSERT_EQ(writes[static_cast<std::size_t>(step)][i], shown[i] * k / 31) << "k " << k << " byte " << i;
    EXPECT_EQ(write_times[static_cast<std::size_t>(step)], start + 10 * step);
  }
  EXPECT_EQ(writes.front(), shown);
  EXPECT_EQ(DacNow(), Table{});
  // The last write falls at 310 ms, so one more wait of 10 ms follows it.
  EXPECT_EQ(clock.NowMs(), start + 320);
}

TEST_F(PaletteRig, FadeOutOfABlackScreenStillTakesAllItsSteps) {
  SaveAndBlankPalette(ctx);
  writes.clear();
  const std::int64_t start = clock.NowMs();
  FadeOut(ctx);
  ASSERT_EQ(writes.size(), 32u);
  for (const Table& t : writes) EXPECT_EQ(t, Table{});
  EXPECT_EQ(clock.NowMs(), start + 320);
}

TEST_F(PaletteRig, PanelColoursShowOnlyAfterFadeInAndTheBackgroundFollowsIndexEleven) {
  SaveAndBlankPalette(ctx);
  SetPanelColours(ctx);
  // With background 11, index 0 takes its colour from register 59, the one index 11 maps to.
  vga.SetBkColor(11);
  EXPECT_EQ(DacNow(), Table{});  // nothing on screen changes before the fade

  FadeIn(ctx);
  struct Case {
    int index;
    Rgb6 rgb;
  };
  constexpr Case kPanel[] = {{0, {0, 0, 0}},    {1, {4, 10, 4}},   {2, {30, 30, 30}},  {3, {0, 42, 42}},
                             {4, {8, 8, 15}},   {5, {5, 5, 5}},    {6, {0, 0, 0}},     {7, {42, 42, 42}},
                             {8, {21, 21, 21}}, {10, {1, 45, 60}}, {11, {10, 10, 10}}, {12, {63, 21, 21}}};
  for (const auto& c : kPanel) EXPECT_EQ(vga.Dac(DacRegisterOf(c.index)), c.rgb) << "index " << c.index;
  EXPECT_EQ(vga.ShownColour(0), vga.ShownColour(11));

  // Changes the entry of register 0 to red, which must not show, because the background still
  // reads register 59.
  SetPaletteEntry(ctx, 0, 63, 0, 0);
  FadeIn(ctx);
  EXPECT_EQ(vga.ShownColour(0), vga.ShownColour(11));  // register 0 is shown by no index
  SetPaletteEntry(ctx, 11, 0, 0, 63);
  FadeIn(ctx);
  EXPECT_EQ(vga.ShownColour(0), (platform::Rgb8{0, 0, 255}));
  EXPECT_EQ(vga.ShownColour(11), (platform::Rgb8{0, 0, 255}));
}

TEST_F(PaletteRig, EntryBeyondTheRegistersIsIgnored) {
  const PaletteShadow before = ctx.paletteShadow;
  // The table has 64 entries, so 200 must change nothing, while 40 below is in range.
  SetPaletteEntry(ctx, 200, 1, 2, 3);
  EXPECT_EQ(ctx.paletteShadow.entries, before.entries);
  SetPaletteEntry(ctx, 40, 1, 2, 3);
  EXPECT_EQ(ctx.paletteShadow.entries[40], (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST_F(PaletteRig, CursorIsAnUnderlineOrOff) {
  SetCursorVisible(ctx, false);
  EXPECT_FALSE(vga.cursor_visible());
  EXPECT_EQ(vga.cursor_start() & 0x60, 0x60);
  SetCursorVisible(ctx, true);
  EXPECT_TRUE(vga.cursor_visible());
  EXPECT_EQ(vga.cursor_start(), 0x0E);
  EXPECT_EQ(vga.cursor_end(), 0x0F);
}

}  // namespace
}  // namespace kestrel::panel
