/*
 * Checks the requests that reach the CD-ROM driver through INT 2Fh, byte by byte, and how their
 * status words are read. Each fixture test calls a transport or query function, which builds a
 * request in real-mode memory; the fake drive copies the registers, the request and its control
 * block into drive.calls before it answers. The tests then compare those copies with the expected
 * layout. The detection tests use a bare machine instead, with a handler of their own or none.
 */
#include "cdaudio/device_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "cdaudio/queries.h"
#include "cdaudio/transport.h"
#include "drive_fixture.h"
#include "fake_drive.h"
#include "machine_context.h"

namespace kestrel::cdaudio {
namespace {

using testing::MachineContext;
using testing::RecordedCall;

// Error bit 8000h, done bit 0100h and error code 0Fh in the low byte.
constexpr std::uint16_t kDiscChanged = 0x810F;
constexpr std::uint16_t kNotReady = 0x8002;

// Drive D:, a three-track disc whose first track starts at 2:03:04.
struct DeviceRequestTest : testing::DriveFixture {
  // The disc is entered twice, in the fake drive and in the player's own tables. Functions that
  // work from the tables can then run without an identification first, which would add requests to
  // drive.calls.
  DeviceRequestTest() {
    drive.SetToc(1, 3, {0x00020304, 0x00041000, 0x00080000}, 0x000A0000);
    ctx.player.discInfo = DiscInfo{0x0A, 1, 3, 0x000A0000};
    ctx.player.trackTable[1].start = 0x00020304;
    ctx.player.trackTable[2].start = 0x00041000;
    ctx.player.trackTable[3].start = 0x00080000;
    ctx.player.currentTrack = 1;
    ctx.player.trackMinute = 1;  // so ResumePlay sends only its RESUME
  }
};

struct Operation {
  const char* name;
  std::function<void(Context&)> run;
};

// The order matters: the IOCTL test takes ReadPosition from here as element 3.
const Operation kEveryRequestKind[] = {
    {"ReadDriveStatus", [](Context& c) { ReadDriveStatus(c); }},
    {"ReadDiscInfo", [](Context& c) { ReadDiscInfo(c); }},
    {"ReadTrackStart", [](Context& c) { ReadTrackStart(c, 2); }},
    {"ReadPosition",
     [](Context& c) {
       std::int16_t t, a, b, d, e, f, g;
       ReadPosition(c, t, a, b, d, e, f, g);
     }},
    {"PlayFromOffset", [](Context& c) { PlayFromOffset(c, 0, 0, 0); }},
    {"PlayTrackFrames", [](Context& c) { PlayTrackFrames(c, 2, 900); }},
    {"SeekTo", [](Context& c) { SeekTo(c, 0x00020304); }},
    {"StopAudio", [](Context& c) { StopAudio(c); }},
    {"ResumePlay", [](Context& c) { ResumePlay(c); }},
    {"EjectDisc", [](Context& c) { EjectDisc(c); }},
    {"CloseTray", [](Context& c) { CloseTray(c); }},
};

TEST_F(DeviceRequestTest, EveryRequestCarriesTheRegistersAndAZeroedHeaderOfLength13) {
  for (const Operation& op : kEveryRequestKind) {
    SCOPED_TRACE(op.name);
    drive.calls.clear();
    op.run(ctx);
    // Without this an operation that sent nothing would pass, as the loop below would have no
    // calls to check.
    ASSERT_FALSE(drive.calls.empty());
    for (const RecordedCall& call : drive.calls) {
      platform::Regs expected;
      expected.ax = 0x1510;
      expected.cx = 3;
      // The buffer's address is not fixed, so ES and BX are taken from the call itself and the
      // comparison tests all the other registers.
      expected.es = call.regs.es;
      expected.bx = call.regs.bx;
      EXPECT_EQ(call.regs, expected);  // no other register carries a value
      EXPECT_NE(call.regs.es, 0);
      EXPECT_EQ(call.request[0], 13);
      EXPECT_EQ(call.request[1], 0);
      // Bytes 3 and 4 are the status word. They are still zero here because the fake drive copies
      // the request before it writes its answer.
      for (int i = 3; i < 13; ++i) EXPECT_EQ(call.request[i], 0) << "byte " << i;
    }
  }
}

TEST_F(DeviceRequestTest, IoctlTailsNameTheBlockAndItsTransferCount) {
  struct Case {
    const char* name;
    std::function<void(Context&)> run;
    std::uint8_t command;
    std::uint8_t code;
    std::uint32_t count;
  };
  // The count covers the code byte and the data after it. Disc info is 6 bytes: code, first track,
  // last track and three bytes of lead-out. Track info is 7: code, track, a four-byte start and a
  // control byte.
  const Case cases[] = {
      {"disc info", [](Context& c) { ReadDiscInfo(c); }, 3, 0x0A, 6},
      {"track info", [](Context& c) { ReadTrackStart(c, 2); }, 3, 0x0B, 7},
      {"q-channel", kEveryRequestKind[3].run, 3, 0x0C, 11},
      {"eject", [](Context& c) { EjectDisc(c); }, 12, 0x00, 1},
      {"close tray", [](Context& c) { CloseTray(c); }, 12, 0x05, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.calls.clear();
    c.run(ctx);
    ASSERT_EQ(drive.calls.size(), 1U);
    const RecordedCall& call = drive.calls[0];
    EXPECT_EQ(call.command(), c.command);
    EXPECT_EQ(call.request[13], 1);  // media descriptor
    EXPECT_NE(call.Le32(14), 0U);    // transfer address
    // The count is a word, so reading 32 bits also demands that the starting sector word at offset
    // 20 is zero.
    EXPECT_EQ(call.Le32(18), c.count);
    EXPECT_EQ(call.Le32(22), 0U);  // volume id
    EXPECT_EQ(call.blockCode(), c.code);
  }

  // The device status block rides behind the disc-info block.
  drive.calls.clear();
  ReadDriveStatus(ctx);
  // ReadDriveStatus asks for the disc info first, so the device status request is the second call.
  // Its 5 bytes are the code and a 32-bit value.
  ASSERT_EQ(drive.calls.size(), 2U);
  EXPECT_EQ(drive.calls[1].blockCode(), 0x06);
  EXPECT_EQ(drive.calls[1].Le32(18), 5U);
}

TEST_F(DeviceRequestTest, StopAndResumeSendNoBuffer) {
  StopAudio(ctx);
  ResumePlay(ctx);
  ASSERT_EQ(drive.calls.size(), 2U);
  EXPECT_EQ(drive.calls[0].command(), command::kStopAudio);
  EXPECT_EQ(drive.calls[1].command(), command::kResumeAudio);
  for (const RecordedCall& call : drive.calls) {
    EXPECT_EQ(call.request[13], 1);
    // Neither command moves data, so the address and the count must stay zero.
    EXPECT_EQ(call.Le32(14), 0U);
    EXPECT_EQ(call.Le32(18), 0U);
  }
}

TEST_F(DeviceRequestTest, PlayTailFromTheTrackStartToTheLeadOut) {
  PlayFromOffset(ctx, 0, 0, 0);
  ASSERT_EQ(drive.calls.size(), 1U);
  const RecordedCall& call = drive.calls[0];
  EXPECT_EQ(call.command(), command::kPlayAudio);
  EXPECT_EQ(call.request.size(), 26U);
  EXPECT_EQ(call.request[13], 1);  // Red Book addressing
  EXPECT_EQ(call.Le32(14), 0x00020304U);
  // The start goes out as packed minute, second and frame, but the length is a plain frame count
  // at 75 frames a second. From 2:03:04 (9229 frames) to 10:00:00 (45000 frames) that makes 35771.
  EXPECT_EQ(call.Le32(18), static_cast<std::uint32_t>(10 * 4500 - (2 * 4500 + 3 * 75 + 4)));
  EXPECT_EQ(call.Le32(22), 0U);
}

TEST_F(DeviceRequestTest, SeekTailCarriesTheAddressAtOffset20) {
  SeekTo(ctx, 0x00041000);
  ASSERT_EQ(drive.calls.size(), 1U);
  const RecordedCall& call = drive.calls[0];
  EXPECT_EQ(call.command(), command::kSeek);
  EXPECT_EQ(call.request[0], 13);
  EXPECT_EQ(call.request[13], 1);
  EXPECT_EQ(call.Le32(14), 0U);
  // Read as a word, since the address starts right behind it at offset 20. The recorded SEEK
  // request ends after 24 bytes.
  EXPECT_EQ(call.Le16(18), 0U);
  EXPECT_EQ(call.Le32(20), 0x00041000U);
}

TEST_F(DeviceRequestTest, OnlyIoctlStopAndResumeAnswersRaiseDiscChanged) {
  struct Case {
    const char* name;
    std::function<std::optional<std::uint16_t>(Context&)> run;  // the status, where one is returned
    std::uint16_t answer;
    std::uint8_t discChanged;
  };
  // The flag needs the error bit together with code 0Fh: 800Fh raises it without the done bit,
  // while 010Fh does not. PLAY and SEEK return the same answer to their caller but leave the flag
  // alone.
  const Case cases[] = {
      {"disc info 0Fh", [](Context& c) { return ReadDiscInfo(c); }, kDiscChanged, 1},
      {"disc info 0Fh without done", [](Context& c) { return ReadDiscInfo(c); }, 0x800F, 1},
      {"disc info not ready", [](Context& c) { return ReadDiscInfo(c); }, kNotReady, 0},
      {"disc info done", [](Context& c) { return ReadDiscInfo(c); }, 0x0100, 0},
      {"0Fh without the error bit", [](Context& c) { return ReadDiscInfo(c); }, 0x010F, 0},
      {"stop 0Fh", [](Context& c) { return SendDeviceRequest(c, command::kStopAudio, platform::FarPtr{}, 0); },
       kDiscChanged, 1},
      {"eject 0Fh",
       [](Context& c) {
         EjectDisc(c);
         return std::nullopt;
       },
       kDiscChanged, 1},
      {"play 0Fh", [](Context& c) { return PlayFromOffset(c, 0, 0, 0); }, kDiscChanged, 0},
      {"seek 0Fh", [](Context& c) { return SeekTo(c, 0x00020304); }, kDiscChanged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each row, because a later request that succeeds does not lower the flag.
    ctx.player.discChanged = 0;
    drive.answers = {c.answer};
    const std::optional<std::uint16_t> returned = c.run(ctx);
    if (returned) {
      EXPECT_EQ(*returned, c.answer);  // the status comes back unchanged
    }
    EXPECT_EQ(ctx.player.discChanged, c.discChanged);
  }
}

TEST_F(DeviceRequestTest, TheFlagIsOnlyEverRaisedHere) {
  ctx.player.discChanged = 1;
  ReadDiscInfo(ctx);  // answered "done"
  EXPECT_EQ(ctx.player.discChanged, 1);
}

TEST(DetectCdDrive, TakesTheFirstLetterOnlyWhenDrivesAreReported) {
  struct Case {
    std::uint16_t bx, cx;
    std::uint8_t expected;
  };
  // CX 1204h gives 4, so just the low byte is the drive number. With BX 0 no drive is reported and
  // CX is ignored, whatever it holds.
  for (const Case c : {Case{1, 3, 3}, Case{2, 0x1204, 4}, Case{0, 3, 0}, Case{0, 0xFFFF, 0}}) {
    MachineContext m;
    platform::Regs seen;
    m.machine.SetVector(0x2F, [&](platform::Regs& r) {
      // Copied before the answer overwrites BX and CX, so the checks below see the registers as
      // they came in.
      seen = r;
      r.bx = c.bx;
      r.cx = c.cx;
    });
    EXPECT_EQ(DetectCdDrive(m.ctx), c.expected) << "BX " << c.bx << " CX " << c.cx;
    EXPECT_EQ(seen.ax, 0x1500);
    // BX goes in as zero, so a handler that leaves the registers alone reports no drives.
    EXPECT_EQ(seen.bx, 0);
  }
}

TEST(DetectCdDrive, NoMultiplexHandlerMeansNoDrive) {
  MachineContext m;
  EXPECT_EQ(DetectCdDrive(m.ctx), 0);
}

TEST(StatusWord, BusyAndDiscChangedTests) {
  struct Case {
    std::uint16_t status;
    bool busy, discChanged;
  };
  // Busy is bit 0200h and is tested apart from the error: 830Fh is both busy and a disc change.
  // 000Fh has the code but no error bit, so it is neither.
  const Case cases[] = {
      {0x0300, true, false}, {0x0100, false, false}, {0x810F, false, true},
      {0x830F, true, true},  {0x8002, false, false}, {0x000F, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAudioBusy(c.status), c.busy) << std::hex << c.status;
    EXPECT_EQ(IsDiscChangedAnswer(c.status), c.discChanged) << std::hex << c.status;
  }
}

}  // namespace
}  // namespace kestrel::cdaudio
