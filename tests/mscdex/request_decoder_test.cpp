// The two halves of a request on their own: bytes to a typed request, and a
// typed request carried out on the drive.

#include "platform/mscdex/request_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mscdex/test_disc.h"

namespace kestrel::platform::mscdex {
namespace {

using testing::Bench;

// Decoder tests lay a raw request in real-mode memory at kReq, with any parameter block at kBlk,
// and check the typed command that DecodeRequest returns. Executor tests skip that step: they
// build a Request by hand, run it with ExecuteRequest on a Bench drive and check the status word,
// the block and the moved count at request offset 18. The fuzz test chains both halves on one
// long-lived drive and compares a whole segment before and after each request. In the status words
// 0x8000 marks an error, 0x0200 busy and 0x0100 done, with the error code in the low byte.
constexpr FarPtr kReq = Bench::kRequest;
constexpr FarPtr kBlk = Bench::kBlock;

// Zeroes all 26 bytes first, so nothing from an earlier request in the same memory survives. The
// 32-bit words go in last and would overwrite the command or mode byte if their offsets reached
// them. 16-bit fields such as the count at 18 have to be written after this call.
void Lay(RealModeMemory& mem, std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> words32,
         std::uint8_t command, std::uint8_t mode) {
  for (std::uint16_t i = 0; i < 26; ++i) mem.Write8(Bench::At(kReq, i), 0);
  mem.Write8(kReq, 13);
  mem.Write8(Bench::At(kReq, 2), command);
  mem.Write8(Bench::At(kReq, 13), mode);
  for (auto [at, v] : words32) mem.Write32(Bench::At(kReq, at), v);
}

TEST(DecodeRequest, TransportTailsBecomeLsns) {
  // Mode 1 packs minute, second and frame from the third byte down: 0x00020304 is 2:03:04, which
  // gives 9000 + 225 + 4 - 150 = LSN 9079. The frame count at 18 is a plain number in either mode.
  RealModeMemory mem;
  Lay(mem, {{14, 0x00020304}, {18, 900}}, 132, 1);
  auto d = DecodeRequest(mem, kReq);
  ASSERT_TRUE(d.request);
  // This points into d, so it must be read before d is assigned again below.
  const auto* play = std::get_if<PlayAudio>(&d.request->command);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->start_lsn, 2 * 4500 + 3 * 75 + 4 - 150);
  EXPECT_EQ(play->frames, 900u);

  // SEEK's start sits at offset 20, after a transfer address and a count.
  Lay(mem, {{14, 0xFFFFFFFF}, {20, 0x00000200}}, 131, 1);
  // 0x00000200 is 0:02:00, or 150 - 150 = LSN 0. The all-ones word at 14 would show up if the
  // start were read from the play's offset.
  d = DecodeRequest(mem, kReq);
  ASSERT_TRUE(d.request);
  EXPECT_EQ(std::get<SeekTo>(d.request->command).lsn, 0);

  // Mode 0 takes the number as the LSN itself, with no 150 subtracted.
  Lay(mem, {{20, 12345}}, 131, 0);
  EXPECT_EQ(std::get<SeekTo>(DecodeRequest(mem, kReq).request->command).lsn, 12345);
}

TEST(DecodeRequest, IoctlNamesItsBlockAndCount) {
  RealModeMemory mem;
  Lay(mem, {{14, kBlk.Packed()}}, 3, 1);
  mem.Write16(Bench::At(kReq, 18), 7);
  mem.Write8(kBlk, 0x0B);
  mem.Write8(Bench::At(kBlk, 1), 17);
  // Decoding sees only memory and no drive, so track 17 is passed on whether or not a disc has it.
  const auto d = DecodeRequest(mem, kReq);
  ASSERT_TRUE(d.request);
  EXPECT_EQ(std::get<AudioTrackInfo>(d.request->command).track, 17);
  EXPECT_EQ(d.request->transfer, kBlk);
  EXPECT_EQ(d.request->transfer_count, 7);

  // A block that would run past the end of its segment is refused.
  Lay(mem, {{14, FarPtr{0x2000, 0xFFFA}.Packed()}}, 3, 1);
  // Only 6 bytes remain from 0xFFFA to the segment's end, so a count of 11 runs 5 past it.
  mem.Write16(Bench::At(kReq, 18), 11);
  mem.Write8(FarPtr{0x2000, 0xFFFA}, 0x0C);
  EXPECT_FALSE(DecodeRequest(mem, kReq).request);
  EXPECT_EQ(DecodeRequest(mem, kReq).error, DeviceError::kGeneralFailure);
}

// Write Device Control String carries the program's titles: the number in
// byte 1, the title in all the bytes after it, none of them read past the count.
TEST(DecodeRequest, AControlStringIsATitleOfTheCountsLength) {
  RealModeMemory mem;
  // The dash is three UTF-8 bytes, so the title is 14 bytes long and the count 16. Comparing with
  // the same string shows that the bytes pass through unconverted.
  const std::string text = "Fyrsta \xE2\x80\x93 lag";
  Lay(mem, {{14, kBlk.Packed()}}, 12, 0);
  mem.Write16(Bench::At(kReq, 18), static_cast<std::uint16_t>(2 + text.size()));
  mem.Write8(kBlk, 0x04);
  mem.Write8(Bench::At(kBlk, 1), 7);
  for (std::size_t i = 0; i < text.size(); ++i) {
    mem.Write8(Bench::At(kBlk, static_cast<std::uint16_t>(2 + i)), static_cast<std::uint8_t>(text[i]));
  }
  // The byte just past the count, at block offset 16, would turn up in the title if decoding read
  // too far.
  mem.Write8(Bench::At(kBlk, static_cast<std::uint16_t>(2 + text.size())), 'X');
  auto d = DecodeRequest(mem, kReq);
  ASSERT_TRUE(d.request);
  const auto& tell = std::get<TellTitle>(d.request->command);
  EXPECT_EQ(tell.number, 7);
  EXPECT_EQ(tell.title, text);
  EXPECT_EQ(d.request->transfer_count, 2 + text.size());

  // Only the count changes. The old title is still in the block, so the empty result has to come
  // from the count.
  mem.Write16(Bench::At(kReq, 18), 2);
  d = DecodeRequest(mem, kReq);
  ASSERT_TRUE(d.request);
  EXPECT_EQ(std::get<TellTitle>(d.request->command).title, "") << "an empty title";
  mem.Write16(Bench::At(kReq, 18), 1);
  EXPECT_EQ(DecodeRequest(mem, kReq).error, DeviceError::kBadLength) << "no number";
}

// The drive keeps the titles with its disc: the disc's title starts a set,
// a track's title joins it, and the set goes with the disc.
TEST(ExecuteRequest, TitlesToldStayWithTheDiscInTheDrive) {
  Bench bench;
  Drive& drive = *bench.drive;
  EXPECT_FALSE(drive.shown_titles());
  // The last number is the transfer count, 2 bytes for code and number plus the title: 2 + 5 = 7
  // here. The title is ignored, yet the request still answers plain done.
  EXPECT_EQ(ExecuteRequest(Request{TellTitle{2, "early"}, kBlk, 7}, drive, bench.mem(), kReq), 0x0100);
  EXPECT_FALSE(drive.shown_titles()) << "a track's title before the disc's starts nothing";
  ExecuteRequest(Request{TellTitle{0, " Disc"}, kBlk, 7}, drive, bench.mem(), kReq);
  ExecuteRequest(Request{TellTitle{2, " Two"}, kBlk, 6}, drive, bench.mem(), kReq);
  // A second title for track 2 replaces the first, which is why one track is expected below and
  // not two.
  ExecuteRequest(Request{TellTitle{2, " Second"}, kBlk, 9}, drive, bench.mem(), kReq);
  auto shown = drive.shown_titles();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, " Disc");
  ASSERT_EQ(shown->tracks.size(), 1u);
  EXPECT_EQ(shown->tracks[0].number, 2);
  EXPECT_EQ(shown->tracks[0].title, " Second");

  ExecuteRequest(Request{TellTitle{0, " Another"}, kBlk, 10}, drive, bench.mem(), kReq);
  EXPECT_TRUE(drive.shown_titles()->tracks.empty()) << "the disc's title starts a new set";

  drive.OpenTray();
  EXPECT_FALSE(drive.shown_titles());
  EXPECT_EQ(ExecuteRequest(Request{TellTitle{0, "x"}, kBlk, 3}, drive, bench.mem(), kReq), 0x8102);
  drive.CloseTray();
  EXPECT_FALSE(drive.shown_titles()) << "a disc back in the drive has none until told";
}

TEST(ExecuteRequest, WritesNoFurtherThanTheCountAndReportsWhatMoved) {
  Bench bench;
  // The fill makes any write past the count visible: with a count of 7, the eighth byte must still
  // be 0xEE.
  for (std::uint16_t i = 0; i < 16; ++i) bench.mem().Write8(Bench::At(kBlk, i), 0xEE);
  bench.mem().Write8(kBlk, 0x0A);
  Request r{AudioDiskInfo{}, kBlk, 7};
  EXPECT_EQ(ExecuteRequest(r, *bench.drive, bench.mem(), kReq), 0x0100);
  // After the code come the first and last track, then the lead-out as frame, second, minute and a
  // zero byte: 0:55:25 is 4125 + 25 - 150 = LSN 4000.
  EXPECT_EQ(bench.Block(8), (std::vector<std::uint8_t>{0x0A, 1, 3, 25, 55, 0, 0, 0xEE}));
  EXPECT_EQ(bench.mem().Read16(Bench::At(kReq, 18)), 7);

  bench.drive->OpenTray();
  EXPECT_EQ(ExecuteRequest(r, *bench.drive, bench.mem(), kReq), 0x8102);
  // The first call left 7 in this word, so the refusal itself must have stored the 0.
  EXPECT_EQ(bench.mem().Read16(Bench::At(kReq, 18)), 0) << "a refused request moved nothing";
}

TEST(ExecuteRequest, BusyIsTheStateAfterTheCommand) {
  Bench bench;
  // The clock never advances in this test, so the 75 sectors cannot run out and each busy bit
  // follows from the commands alone.
  EXPECT_EQ(ExecuteRequest(Request{PlayAudio{10, 75}}, *bench.drive, bench.mem(), kReq), 0x0300);
  EXPECT_EQ(ExecuteRequest(Request{StopAudio{}}, *bench.drive, bench.mem(), kReq), 0x0100);
  EXPECT_EQ(ExecuteRequest(Request{ResumeAudio{}}, *bench.drive, bench.mem(), kReq), 0x0300);
  // 0x8308 is error, done and busy together with code 8; busy stays set because the play resumed
  // above is still running.
  EXPECT_EQ(ExecuteRequest(Request{PlayAudio{-1, 75}}, *bench.drive, bench.mem(), kReq), 0x8308)
      << "refused, and the earlier play goes on";
}

// Random requests, biased toward the commands and block codes the driver
// knows, through both halves: nothing crashes, every answer carries the done
// bit, and no byte changes outside the request and the block it names.
TEST(RequestFuzz, RandomRequestsTouchOnlyTheirOwnBytes) {
  Bench bench;
  // The fixed seed and the plain remainders, in place of library distributions, give the same
  // requests on every run, so a failing index can be reproduced.
  std::mt19937 rng(20261223);
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  constexpr std::uint8_t kCommands[] = {3, 12, 131, 132, 133, 136, 0, 128, 255};
  constexpr std::uint8_t kCodes[] = {0x0A, 0x06, 0x0B, 0x0C, 0x00, 0x05, 0x04, 0x01, 0xFF};
  constexpr std::uint16_t kWindowSegment = 0x3000;
  std::vector<std::uint8_t> before(0x10000), after(0x10000);

  for (int i = 0; i < 20000; ++i) {
    // Offsets stay below 0xFF00, so the 26 bytes end at 0xFF18 at the latest and never wrap round
    // the segment.
    const FarPtr req{kWindowSegment, static_cast<std::uint16_t>(rng() % 0xFF00)};
    const bool far_block = rng() % 8 == 0;
    const FarPtr block = far_block ? FarPtr{static_cast<std::uint16_t>(rng()), static_cast<std::uint16_t>(rng())}
                                   : FarPtr{kWindowSegment, static_cast<std::uint16_t>(rng() % 0xFFF0)};
    RealModeMemory& mem = bench.mem();
    // Every field starts random and is then overwritten only some of the time, so malformed
    // lengths, commands, pointers and counts remain in the mix.
    for (std::uint16_t k = 0; k < 26; ++k) mem.Write8(Bench::At(req, k), byte());
    if (rng() % 4 != 0) mem.Write8(req, 13);
    if (rng() % 4 != 0) mem.Write8(Bench::At(req, 1), 0);
    if (rng() % 4 != 0) mem.Write8(Bench::At(req, 2), kCommands[rng() % std::size(kCommands)]);
    if (rng() % 2 != 0) mem.Write32(Bench::At(req, 14), block.Packed());
    if (rng() % 2 != 0) mem.Write16(Bench::At(req, 18), static_cast<std::uint16_t>(rng() % 16));
    if (rng() % 2 != 0) mem.Write8(Bench::At(req, 13), static_cast<std::uint8_t>(rng() % 3));
    // Read back from the request, because half the time the pointer is still the random one and
    // not `block`.
    const FarPtr named = FarPtr::FromPacked(mem.Read32(Bench::At(req, 14)));
    if (rng() % 2 != 0) mem.Write8(named, kCodes[rng() % std::size(kCodes)]);
    // Taken after the block code is written, since the block may overlap the request, and before
    // execution, which stores the moved count in this same word.
    const std::uint16_t count = mem.Read16(Bench::At(req, 18));

    // The snapshot comes before decoding, so a stray write by either half is caught.
    mem.Read(FarPtr{kWindowSegment, 0}, before);
    const Decoded d = DecodeRequest(mem, req);
    const std::uint16_t status =
        d.request ? ExecuteRequest(*d.request, *bench.drive, mem, req) : ErrorStatus(d.error, *bench.drive);
    ASSERT_TRUE(status & 0x0100) << "request " << i;
    if (status & 0x8000) {
      ASSERT_NE(status & 0xFF, 0) << "an error names its code";
    }
    mem.Read(FarPtr{kWindowSegment, 0}, after);
    // The bytes a request may change are taken over; the rest must match.
    const std::uint32_t base = std::uint32_t{kWindowSegment} << 4;
    for (std::uint32_t a = req.offset; a < std::uint32_t{req.offset} + 26u; ++a) before[a] = after[a];
    // A request that failed to decode gets no allowance for its block: only its own 26 bytes may
    // differ.
    if (d.request) {
      // Linear addresses are compared because another segment can reach the window: 2FFF:0010 is
      // 0x30000, the window's first byte. Block bytes outside the window are skipped, as they were
      // never captured.
      for (std::uint32_t l = named.Linear(); l < named.Linear() + count; ++l) {
        if (l >= base && l < base + 0x10000) before[l - base] = after[l - base];
      }
    }
    if (before != after) {
      const auto diff = std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin();
      FAIL() << "request " << i << " wrote at 3000:" << std::hex << diff;
    }
    // Now and then up to 2999 ms pass, so later requests meet plays that have moved on or run out.
    if (rng() % 16 == 0) bench.clock.Advance(static_cast<std::int64_t>(rng() % 3000));
    // Only a request can have opened the tray in this loop; closing it occasionally keeps
    // not-ready refusals from dominating the run.
    if (rng() % 64 == 0 && bench.drive->tray_open()) bench.drive->CloseTray();
  }
}

}  // namespace
}  // namespace kestrel::platform::mscdex
