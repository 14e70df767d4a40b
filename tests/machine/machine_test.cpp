/*
 * Exercises the emulated real-mode machine: interrupts, registers, memory and ports. A caller puts
 * a far pointer in its registers and raises an interrupt; the handler gets those same registers by
 * reference, reads memory through the pointer and answers by changing them. Port traffic goes to
 * whichever device has claimed the range, and a log can record it.
 */
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::platform {
namespace {

TEST(Machine, HandlerSeesTheCallersRegistersAndMemory) {
  Machine m;
  TransferBlock block(m.memory(), 4);
  m.memory().Write32(block.ptr(), 0xDEADBEEF);

  Regs seen;
  std::uint32_t seen_word = 0;
  m.SetVector(0x2F, [&](Regs& r) {
    // Copied before ax is changed, because `r` is the caller's own set; that is why `seen` keeps
    // 0x1510 while the caller ends with 0x1234.
    seen = r;
    seen_word = m.memory().Read32(FarPtr{r.es, r.bx});
    r.ax = 0x1234;
  });
  Regs r;
  r.ax = 0x1510;
  r.cx = 3;
  r.es = block.ptr().segment;
  r.bx = block.ptr().offset;
  m.Interrupt(0x2F, r);

  EXPECT_EQ(seen.ax, 0x1510);
  EXPECT_EQ(seen.cx, 3);
  EXPECT_EQ(seen.es, block.ptr().segment);
  EXPECT_EQ(seen_word, 0xDEADBEEFU);
  EXPECT_EQ(r.ax, 0x1234);
}

TEST(Machine, UnhandledVectorLeavesRegistersAlone) {
  Machine m;
  Regs r;
  r.ax = 0x1500;
  r.bx = 7;
  // Nothing is installed on the vector, so the interrupt has to return without an error and with
  // every register as it was.
  const Regs before = r;
  m.Interrupt(0x2F, r);
  EXPECT_EQ(r, before);
}

TEST(Regs, ByteHalves) {
  Regs r;
  r.dx = 0x1234;
  EXPECT_EQ(r.dh(), 0x12);
  EXPECT_EQ(r.dl(), 0x34);
  r.set_ch(0x60);
  r.set_cl(0x0F);
  EXPECT_EQ(r.cx, 0x600F);
}

TEST(RealModeMemory, SegmentOffsetAliasesTheSameByte) {
  RealModeMemory mem;
  // An address is segment * 16 + offset: 0x1000:0x0010 and 0x1001:0x0000 are both 0x10010.
  mem.Write8(FarPtr{0x1000, 0x0010}, 0xAB);
  EXPECT_EQ(mem.Read8(FarPtr{0x1001, 0x0000}), 0xAB);
  mem.Write16(FarPtr{0x2000, 0}, 0xBEEF);
  // Words are stored low byte first, as on x86.
  EXPECT_EQ(mem.Read8(FarPtr{0x2000, 0}), 0xEF);
  EXPECT_EQ(mem.Read8(FarPtr{0x2000, 1}), 0xBE);
}

TEST(RealModeMemory, TransferBlocksAreZeroedAndStacked) {
  RealModeMemory mem;
  FarPtr a = mem.AllocateTransfer(26);
  mem.Write8(a, 0x55);
  FarPtr b = mem.AllocateTransfer(11);
  EXPECT_NE(a, b);
  // Blocks are given back in reverse order, the latest first.
  mem.ReleaseTransfer(b);
  mem.ReleaseTransfer(a);
  FarPtr again = mem.AllocateTransfer(26);
  EXPECT_EQ(again, a);
  // The 0x55 written earlier is gone, so a reused block shows nothing of its former content.
  EXPECT_EQ(mem.Read8(again), 0);
  EXPECT_THROW(mem.ReleaseTransfer(FarPtr{0x1234, 0}), std::logic_error);
}

// Ignores the port number, so a value written at one port of its range can be read at another.
struct Latch : PortDevice {
  std::uint8_t value = 0;
  std::uint8_t In(std::uint16_t) override { return value; }
  void Out(std::uint16_t, std::uint8_t v) override { value = v; }
};

TEST(Ports, UnclaimedPortsReadFFAndClaimsAreLogged) {
  Ports ports;
  Latch latch;
  ports.Claim(0x220, 0x22F, latch);
  std::vector<PortAccess> log;
  ports.SetLog(&log);

  EXPECT_EQ(ports.In(0x210), 0xFF);
  ports.Out(0x226, 0x01);
  EXPECT_EQ(ports.In(0x22A), 0x01);
  ports.Out(0x300, 0x42);  // nobody there: dropped

  // Accesses that no device answered are logged too, which makes four.
  ASSERT_EQ(log.size(), 4U);
  EXPECT_EQ(log[0], (PortAccess{PortAccess::Kind::kRead, 0x210, 0xFF}));
  EXPECT_EQ(log[1], (PortAccess{PortAccess::Kind::kWrite, 0x226, 0x01}));
  // Afterwards the range reads 0xFF again, although the latch still holds 0x01.
  ports.ReleaseAll(latch);
  EXPECT_EQ(ports.In(0x22A), 0xFF);
}

}  // namespace
}  // namespace kestrel::platform
