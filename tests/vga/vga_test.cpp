/*
 * Drives the emulated VGA the way a DOS program would, by raising interrupt 0x10 on a Machine, and
 * mixes that with direct calls such as SetPixel and SetGraphicsMode. Colour checks follow one
 * path: a colour index selects an attribute, the attribute names a DAC register, and that
 * register's six-bit levels are scaled to eight bits. The other fixture tests cover the cursor,
 * pixels, text cells and the listeners. Changed areas collect in a DirtyRegion until Take hands
 * them over and empties it; the last two tests exercise that class without a VGA.
 */
#include "platform/vga/vga.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/text_font.h"

namespace kestrel::platform {
namespace {

struct VgaFixture : ::testing::Test {
  // Runs once both members exist; without Install the interrupts raised below would not reach this
  // vga.
  VgaFixture() { vga.Install(machine); }

  // BIOS function 0x1010 sets one DAC register: its number in BX, red in DH, green in CH and blue
  // in CL, each level 0 to 63.
  void SetOne(int reg, Rgb6 v) {
    Regs r;
    r.ax = 0x1010;
    r.bx = static_cast<std::uint16_t>(reg);
    r.set_dh(v.r);
    r.set_ch(v.g);
    r.set_cl(v.b);
    machine.Interrupt(0x10, r);
  }

  Machine machine;
  Vga vga;
};

TEST_F(VgaFixture, DefaultsAreTheEgaCompatibleSet) {
  struct Case {
    int reg;
    Rgb6 rgb;
  };
  // The register number is itself the colour: bits 0 to 2 add 42 to blue, green and red, bits 3 to
  // 5 add 21 to the same three. Register 20 is binary 010100, so red gets 42 and green 21;
  // register 57 is 111001, so blue gets 42 + 21 = 63 and the others 21.
  constexpr Case kCases[] = {{0, {0, 0, 0}},     {1, {0, 0, 42}},    {3, {0, 42, 42}},   {7, {42, 42, 42}},
                             {20, {42, 21, 0}},  {56, {21, 21, 21}}, {57, {21, 21, 63}}, {60, {63, 21, 21}},
                             {62, {63, 63, 21}}, {63, {63, 63, 63}}, {9, {0, 0, 63}},    {36, {63, 0, 0}}};
  for (const auto& c : kCases) EXPECT_EQ(vga.Dac(c.reg), c.rgb) << "register " << c.reg;

  // Index 6 goes to register 20, not 6, which makes it brown instead of dark yellow; the bright
  // half, 8 to 15, sits at 56 to 63.
  constexpr std::uint8_t kAttr[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vga.Attribute(i), kAttr[i]) << "index " << i;
}

TEST_F(VgaFixture, ShownColourGoesThroughAttributeAndDacWithRounding) {
  EXPECT_EQ(vga.ShownColour(6), (Rgb8{170, 85, 0}));  // register 20, brown
  EXPECT_EQ(vga.ShownColour(15), (Rgb8{255, 255, 255}));
  // Levels scale by 255 / 63 to the nearest whole number: 32 gives 129.5 and so 130, 62 gives
  // 250.95 and so 251. Cutting the fraction off would give 129 and 250.
  SetOne(1, Rgb6{1, 32, 62});
  EXPECT_EQ(vga.ShownColour(1), (Rgb8{4, 130, 251}));
}

TEST_F(VgaFixture, BackgroundFollowsTheRegisterOfItsIndex) {
  // The background takes over the register number of index 11, not a copy of its colour, so a
  // later change to register 59 shows through both indices.
  vga.SetBkColor(11);
  EXPECT_EQ(vga.Attribute(0), 59);
  EXPECT_EQ(vga.ShownColour(0), vga.ShownColour(11));

  SetOne(0, Rgb6{63, 0, 0});  // register 0 is now shown by no index
  EXPECT_EQ(vga.ShownColour(0), (Rgb8{85, 255, 255}));
  SetOne(59, Rgb6{10, 10, 10});
  EXPECT_EQ(vga.ShownColour(0), (Rgb8{40, 40, 40}));
  EXPECT_EQ(vga.ShownColour(11), (Rgb8{40, 40, 40}));
}

TEST_F(VgaFixture, BlockWriteAndReadGoThroughConventionalMemory) {
  TransferBlock block(machine.memory(), 64 * 3);
  std::vector<std::uint8_t> table(64 * 3);
  // Masked to six bits so that the table can come back from the DAC byte for byte.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>((i * 7) & 63);
  machine.memory().Write(block.ptr(), table);

  Regs w;
  w.ax = 0x1012;
  w.bx = 0;
  w.cx = 64;
  w.es = block.ptr().segment;
  w.dx = block.ptr().offset;
  machine.Interrupt(0x10, w);
  EXPECT_EQ(vga.dac_block_writes(), 1);
  EXPECT_EQ(vga.Dac(2), (Rgb6{42 & 63, 49 & 63, 56 & 63}));

  // Wipes the transfer memory, so the table can match again only if the read call really fills it.
  std::vector<std::uint8_t> zero(64 * 3, 0);
  machine.memory().Write(block.ptr(), zero);
  Regs r = w;
  r.ax = 0x1017;
  machine.Interrupt(0x10, r);
  std::vector<std::uint8_t> back(64 * 3);
  machine.memory().Read(block.ptr(), back);
  EXPECT_EQ(back, table);
  EXPECT_EQ(vga.dac_block_writes(), 1);  // a read is not a write
}

TEST_F(VgaFixture, BlockPastTheLastRegisterIsCutAndValuesKeepSixBits) {
  TransferBlock block(machine.memory(), 6 * 3);
  std::vector<std::uint8_t> table(6 * 3, 0xFF);
  machine.memory().Write(block.ptr(), table);
  Regs w;
  w.ax = 0x1012;
  // Six registers from 62 would run to 67; just 62 and 63 exist, so the last four triples are
  // dropped.
  w.bx = 62;
  w.cx = 6;
  w.es = block.ptr().segment;
  w.dx = block.ptr().offset;
  machine.Interrupt(0x10, w);
  EXPECT_EQ(vga.Dac(62), (Rgb6{63, 63, 63}));
  EXPECT_EQ(vga.Dac(63), (Rgb6{63, 63, 63}));
  EXPECT_EQ(vga.Dac(0), (Rgb6{0, 0, 0}));  // nothing wrapped round

  // A read past the end leaves the tail of the table as it was.
  Regs r = w;
  r.ax = 0x1017;
  machine.Interrupt(0x10, r);
  std::vector<std::uint8_t> back(6 * 3);
  machine.memory().Read(block.ptr(), back);
  EXPECT_EQ(back[0], 63);
  // Byte 6 begins the third triple, the first one with no register behind it.
  EXPECT_EQ(back[6], 0xFF);
}

TEST_F(VgaFixture, CursorShapeTellsTheListenerOnlyInTextMode) {
  std::vector<bool> seen;
  vga.SetCursorListener([&](bool visible) { seen.push_back(visible); });
  Regs r;
  r.ax = 0x0100;
  // Bit 5 of CH, the start line, hides the cursor; 0x60 has it set, while 0x0E below is a plain
  // start line.
  r.cx = 0x6000;
  machine.Interrupt(0x10, r);
  EXPECT_FALSE(vga.cursor_visible());
  r.cx = 0x0E0F;
  machine.Interrupt(0x10, r);
  EXPECT_TRUE(vga.cursor_visible());
  EXPECT_EQ(vga.cursor_start(), 0x0E);
  EXPECT_EQ(vga.cursor_end(), 0x0F);
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));

  vga.SetGraphicsMode(true);
  r.cx = 0x6000;
  machine.Interrupt(0x10, r);
  // The shape is still recorded in graphics mode; the listener is what stays quiet, so the count
  // remains at two.
  EXPECT_FALSE(vga.cursor_visible());
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(VgaFixture, ModeSetClearsTheScreenAndReloadsThePalette) {
  vga.SetPixel(5, 5, 9);
  vga.SetBkColor(11);
  SetOne(7, Rgb6{1, 2, 3});
  vga.SetGraphicsMode(true);
  EXPECT_EQ(vga.Pixel(5, 5), 0);
  EXPECT_EQ(vga.Attribute(0), 0);
  EXPECT_EQ(vga.Dac(7), (Rgb6{42, 42, 42}));
}

TEST_F(VgaFixture, PixelsOutsideTheScreenAreDropped) {
  vga.SetPixel(-1, 0, 3);
  vga.SetPixel(640, 0, 3);
  vga.SetPixel(0, 480, 3);
  vga.SetPixel(639, 479, 19);
  EXPECT_EQ(vga.Pixel(639, 479), 3);  // only four bits are kept
  EXPECT_EQ(vga.Pixel(-1, 0), 0);
  int lit = 0;
  // Counts over the whole buffer, since a badly clipped x of 640 could turn up at the start of the
  // next row.
  for (auto p : vga.framebuffer()) lit += p != 0;
  EXPECT_EQ(lit, 1);
}

TEST_F(VgaFixture, WriteCellPaintsTheWholeCell) {
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) vga.SetPixel(x, y, 9);
  // Column and row count from 1 and a cell is 8 by 16 pixels, so column 3, row 2 starts at (16,
  // 16). The 9s painted beforehand show that the glyph's unlit pixels are written as 0 too.
  vga.WriteCell(3, 2, 'A', 15);
  const TextGlyph& glyph = TextFontGlyph('A');
  int lit = 0;
  for (int dy = 0; dy < 16; ++dy) {
    for (int dx = 0; dx < 8; ++dx) {
      const bool on = (glyph[static_cast<std::size_t>(dy)] & (0x80 >> dx)) != 0;
      lit += on;
      EXPECT_EQ(vga.Pixel(16 + dx, 16 + dy), on ? 15 : 0) << dx << "," << dy;
    }
  }
  // Guards against a blank glyph, which would pass the loop above without proving anything.
  EXPECT_GT(lit, 10);
  EXPECT_EQ(vga.Pixel(15, 16), 9);  // neighbours untouched
  EXPECT_EQ(vga.Pixel(24, 16), 9);
  EXPECT_EQ(vga.Pixel(16, 15), 9);
  EXPECT_EQ(vga.Pixel(16, 32), 9);
}

TEST_F(VgaFixture, OnlyANewValueIsAChangeAndAModeSetChangesEverything) {
  // Discards whatever setup has already marked, so that what follows starts from an empty region.
  vga.dirty().Take();
  vga.SetPixel(10, 10, 0);  // already 0
  EXPECT_TRUE(vga.dirty().empty());
  vga.SetPixel(10, 10, 7);
  vga.SetPixel(-1, 5, 7);  // off the screen
  EXPECT_EQ(vga.dirty().Take(), (std::vector<ScreenRect>{{10, 10, 10, 10}}));
  vga.SetGraphicsMode(true);
  EXPECT_EQ(vga.dirty().Take(), (std::vector<ScreenRect>{{0, 0, 639, 479}}));
  vga.WritableFramebuffer();
  EXPECT_EQ(vga.dirty().Take(), (std::vector<ScreenRect>{{0, 0, 639, 479}})) << "a writer that skips SetPixel";
  int modes = 0;
  // Graphics adds 1 and text adds 10, so 11 means one call of each kind. The first call counts
  // although graphics mode is already on.
  vga.SetModeListener([&](bool graphics) { modes += graphics ? 1 : 10; });
  vga.SetGraphicsMode(true);
  vga.SetGraphicsMode(false);
  EXPECT_EQ(modes, 11);
}

TEST(DirtyRegion, NearbyChangesShareARectangleDistantOnesDoNot) {
  DirtyRegion region(640, 480);
  // The line spans (100, 50) to (139, 59); the pixel at (145, 62) is 6 to the right and 3 down,
  // near enough to stretch that rectangle. Corners are inclusive.
  for (int x = 100; x < 140; ++x) region.AddPixel(x, 50 + (x - 100) / 4);  // a line
  region.AddPixel(145, 62);                                                // a glyph's next stroke, close by
  region.AddPixel(600, 400);                                               // far away
  EXPECT_EQ(region.rects(), (std::vector<ScreenRect>{{100, 50, 145, 62}, {600, 400, 600, 400}}));
  // A change that bridges two rectangles folds them into one.
  region.AddRect({140, 60, 600, 400});
  EXPECT_EQ(region.Take(), (std::vector<ScreenRect>{{100, 50, 600, 400}}));
  EXPECT_TRUE(region.empty());
  region.AddRect({-20, -20, 5, 700});
  EXPECT_EQ(region.Take(), (std::vector<ScreenRect>{{0, 0, 5, 479}})) << "cut to the screen";
}

TEST(DirtyRegion, PastItsLimitAChangeJoinsTheRectangleItGrowsLeast) {
  DirtyRegion region(640, 480);
  for (std::size_t i = 0; i < DirtyRegion::kMaxRects; ++i) {
    // A grid 150 apart across and 100 down keeps the points from merging, so the region holds
    // exactly its limit.
    region.AddPixel(static_cast<int>(i % 4) * 150, static_cast<int>(i / 4) * 100);
  }
  ASSERT_EQ(region.rects().size(), DirtyRegion::kMaxRects);
  // Joining (300, 100) makes a box of 21 x 21 = 441 pixels; joining (450, 100) would take 131 x 21
  // = 2751.
  region.AddPixel(320, 120);  // nearest to (300, 100)
  ASSERT_EQ(region.rects().size(), DirtyRegion::kMaxRects);
  int covering = 0;
  for (const ScreenRect& r : region.rects()) {
    if (r.Contains(320, 120)) {
      ++covering;
      EXPECT_EQ(r, (ScreenRect{300, 100, 320, 120}));
    }
  }
  EXPECT_EQ(covering, 1);
}

}  // namespace
}  // namespace kestrel::platform
