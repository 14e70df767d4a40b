// The stand-in at the byte level: requests laid out in conventional memory,
// raised through INT 2Fh, answered into the request and its control block.

#include "platform/mscdex/mscdex.h"

#include <gtest/gtest.h>

#include "mscdex/test_disc.h"

namespace kestrel::platform {
namespace {

using testing::Bench;

TEST(Mscdex, InstallationCheckReportsOneDriveD) {
  Bench bench;
  Regs r;
  r.ax = 0x1500;
  bench.machine.Interrupt(0x2F, r);
  EXPECT_EQ(r.bx, 1);
  // Drive letters count from 0 for A:, so 3 is D:.
  EXPECT_EQ(r.cx, 3);
}

TEST(Mscdex, WithoutADriveReportsNoneAndRefusesRequests) {
  Machine machine;
  Mscdex none(nullptr);
  none.Install(machine);
  Regs r;
  r.ax = 0x1500;
  r.bx = 0;
  r.cx = 0x1234;
  machine.Interrupt(0x2F, r);
  EXPECT_EQ(r.bx, 0);

  // Function 1510h sends a device request: CX names the drive and ES:BX points at the request.
  Regs q;
  q.ax = 0x1510;
  q.cx = 3;
  q.es = Bench::kRequest.segment;
  q.bx = Bench::kRequest.offset;
  machine.Interrupt(0x2F, q);
  EXPECT_TRUE(q.flags & Regs::kCarryFlag);
  EXPECT_EQ(q.ax, Mscdex::kInvalidDrive);
  // The status word sits at offset 3 of the request. A refusal is reported in the registers alone,
  // so the word stays 0.
  EXPECT_EQ(machine.memory().Read16(Bench::At(Bench::kRequest, 3)), 0);
}

TEST(Mscdex, OtherFunctionsReachThePreviousHandlerAndOtherLettersAreRefused) {
  Bench bench;
  int chained = 0;
  Machine machine;
  // Has to be set before Install, which takes over the vector and keeps the handler it finds for
  // functions outside its own.
  machine.SetVector(0x2F, [&](Regs&) { ++chained; });
  Mscdex mscdex(bench.drive.get());
  mscdex.Install(machine);
  Regs r;
  r.ax = 0x4300;  // another multiplex client
  machine.Interrupt(0x2F, r);
  EXPECT_EQ(chained, 1);

  bench.Header(133);
  Regs e;
  e.ax = 0x1510;
  // The request itself is well formed; only the drive number, one past D:, is wrong.
  e.cx = 4;  // E:
  e.es = Bench::kRequest.segment;
  e.bx = Bench::kRequest.offset;
  bench.machine.Interrupt(0x2F, e);
  EXPECT_TRUE(e.flags & Regs::kCarryFlag);
  EXPECT_EQ(e.ax, Mscdex::kInvalidDrive);
  EXPECT_EQ(bench.mem().Read16(Bench::At(Bench::kRequest, 3)), 0) << "nothing written";
}

TEST(Mscdex, AudioDiskInfoMovesSixBytes) {
  Bench bench;
  EXPECT_EQ(bench.DiskInfo(), 0x0100);
  // Lead-out at LSN 4000 is disc time 0:55:25; the seventh byte is not moved.
  EXPECT_EQ(bench.Block(8), (std::vector<std::uint8_t>{0x0A, 1, 3, 25, 55, 0, 0xEE, 0xEE}));
  // Offset 18 is the transfer count, which on return tells how many bytes were moved. The
  // untouched EEh bytes in the block above agree with it.
  EXPECT_EQ(bench.mem().Read16(Bench::At(Bench::kRequest, 18)), 6);
}

TEST(Mscdex, AudioTrackInfoGivesStartsAndMarksDataTracks) {
  Bench bench;
  EXPECT_EQ(bench.TrackInfo(1), 0x0100);
  // The start time is stored as frame, second, minute and a zero byte, followed by the track's
  // control byte.
  EXPECT_EQ(bench.Block(7), (std::vector<std::uint8_t>{0x0B, 1, 0, 2, 0, 0, 0x00}));  // 0:02:00
  EXPECT_EQ(bench.TrackInfo(2), 0x0100);
  // Track 2 starts at LSN 1000. With the 150 frames before the program area that is 1150 = 15 * 75
  // + 25.
  EXPECT_EQ(bench.Block(7), (std::vector<std::uint8_t>{0x0B, 2, 25, 15, 0, 0, 0x00}));  // 0:15:25
  EXPECT_EQ(bench.TrackInfo(3), 0x0100);
  // Bit 6 of the control byte marks a data track.
  EXPECT_EQ(bench.Block(7)[6], 0x40);
  // Code 8, sector not found, is the answer for a track number outside the disc's range, 0
  // included.
  EXPECT_EQ(bench.TrackInfo(4), 0x8108);
  EXPECT_EQ(bench.TrackInfo(0), 0x8108);
}

// The drive reports the disc's own numbers; tracks it does not have are not found.
TEST(Mscdex, ADiscNumberedFromThreeReportsItsOwnNumbers) {
  Bench bench("from3");
  EXPECT_EQ(bench.DiskInfo(), 0x0100);
  EXPECT_EQ(bench.Block(3), (std::vector<std::uint8_t>{0x0A, 3, 5}));
  EXPECT_EQ(bench.TrackInfo(3), 0x0100);
  EXPECT_EQ(bench.Block(7), (std::vector<std::uint8_t>{0x0B, 3, 0, 2, 0, 0, 0x00}));  // 0:02:00
  EXPECT_EQ(bench.TrackInfo(5), 0x0100);
  // 1200 + 150 = 1350 frames, which is 18 seconds exactly.
  EXPECT_EQ(bench.Block(6), (std::vector<std::uint8_t>{0x0B, 5, 0, 18, 0, 0}));  // LSN 1200 is 0:18:00
  for (int missing : {1, 2, 6}) EXPECT_EQ(bench.TrackInfo(static_cast<std::uint8_t>(missing)), 0x8108) << missing;
}

TEST(Mscdex, DeviceStatusBits) {
  Bench bench;
  EXPECT_EQ(bench.DeviceStatus(), 0x0100);
  // Door closed and unlocked, cooked and raw, plays audio, audio channel
  // control, Red Book and HSG; a disc is in.
  EXPECT_EQ(bench.DeviceParameters(), 0x0316u);

  EXPECT_EQ(bench.Eject(), 0x0100);
  EXPECT_EQ(bench.DeviceStatus(), 0x0100) << "status is answered with the door open";
  // Bit 0 is the open door and bit 11 the missing disc. An open tray sets both, an empty closed
  // drive only bit 11.
  EXPECT_EQ(bench.DeviceParameters() & 0x0801u, 0x0801u);

  Bench empty("missing.cue");
  EXPECT_EQ(empty.DeviceStatus(), 0x0100);
  EXPECT_EQ(empty.DeviceParameters() & 0x0801u, 0x0800u) << "closed drive, no disc";
  EXPECT_EQ(empty.DiskInfo(), 0x8102);
  EXPECT_EQ(empty.Close(), 0x0100);
  EXPECT_EQ(empty.DiskInfo(), 0x8102) << "closing an empty tray is no disc change";
}

TEST(Mscdex, OnlyAStatusAnswerUnlikeTheOneBeforeCountsAsAChange) {
  Bench bench;
  EXPECT_EQ(bench.mscdex.status_changes(), 0u);
  bench.DeviceStatus();
  EXPECT_EQ(bench.mscdex.status_changes(), 1u) << "the first answer is news";
  bench.DeviceStatus();
  bench.DiskInfo();
  // The eject changes the status, but the count moves only once the program asks for the status
  // again and gets a different answer.
  bench.Eject();
  EXPECT_EQ(bench.mscdex.status_changes(), 1u) << "the same answer again and other requests are not";
  bench.DeviceStatus();
  bench.DeviceStatus();
  EXPECT_EQ(bench.mscdex.status_changes(), 2u) << "the open tray, once";
  bench.Close();
  bench.DeviceStatus();
  EXPECT_EQ(bench.mscdex.status_changes(), 3u) << "the disc back";
}

TEST(Mscdex, OpenDoorAnswersNotReadyToEveryDiscRequest) {
  Bench bench;
  ASSERT_EQ(bench.Eject(), 0x0100);
  EXPECT_EQ(bench.DiskInfo(), 0x8102);
  EXPECT_EQ(bench.TrackInfo(1), 0x8102);
  EXPECT_EQ(bench.QChannel(), 0x8102);
  EXPECT_EQ(bench.PlayLsn(0, 75), 0x8102);
  EXPECT_EQ(bench.Seek(Bench::RedBook(0)), 0x8102);
  // A stop is refused too: with the door open the drive takes no audio command, whether or not it
  // needs to read the disc.
  EXPECT_EQ(bench.Stop(), 0x8102);
  EXPECT_EQ(bench.Resume(), 0x8102);
  EXPECT_EQ(bench.Eject(), 0x0100) << "ejecting an open drive does nothing";
}

TEST(Mscdex, CloseAnswersDiskChangeOnceThenReady) {
  Bench bench;
  ASSERT_EQ(bench.Eject(), 0x0100);
  ASSERT_EQ(bench.Close(), 0x0100);
  // The first disc request uses up the change notice, whichever request it is; the Q-channel gets
  // it in the eject test further down.
  EXPECT_EQ(bench.DiskInfo(), 0x810F);
  EXPECT_EQ(bench.Block(2), (std::vector<std::uint8_t>{0x0A, 0xEE})) << "a refused request fills nothing";
  EXPECT_EQ(bench.DiskInfo(), 0x0100);
  EXPECT_EQ(bench.DiskInfo(), 0x0100);
  EXPECT_EQ(bench.Close(), 0x0100);
  EXPECT_EQ(bench.DiskInfo(), 0x0100) << "closing a closed tray changes nothing";
}

TEST(Mscdex, MalformedRequestsGetTheirErrors) {
  struct Case {
    const char* what;
    std::uint8_t command;
    std::vector<std::uint8_t> block;
    std::uint16_t count;
    std::uint16_t status;
  };
  // The low byte tells the errors apart: 3 for a command or control code that is not served, 5 for
  // a wrong length. A count one byte too small is already refused, as in 5 of 6 for Disk Info.
  const Case cases[] = {
      {"READ LONG is not served", 128, {}, 0, 0x8103},
      {"INPUT FLUSH is not served", 7, {}, 0, 0x8103},
      {"IOCTL Input code 01h", 3, {0x01}, 6, 0x8103},
      {"IOCTL Output code 02h (lock)", 12, {0x02, 1}, 2, 0x8103},
      {"Q-channel with a short transfer", 3, {0x0C}, 10, 0x8105},
      {"Disk Info with a short transfer", 3, {0x0A}, 5, 0x8105},
      {"IOCTL with nothing to transfer", 3, {0x0A}, 0, 0x8105},
  };
  for (const Case& c : cases) {
    // A fresh bench for each case, so that no state left by one request can colour the next
    // answer.
    Bench bench;
    EXPECT_EQ(bench.Ioctl(c.command, c.block, c.count), c.status) << c.what;
  }

  Bench bench;
  bench.Header(3);
  bench.mem().Write16(Bench::At(Bench::kRequest, 18), 6);  // transfer address 0:0
  EXPECT_EQ(bench.Raise(), 0x810C);
  // An audio request needs its 13 header bytes, so 12 is refused while 13 or more will do.
  bench.Header(133, /*length=*/12);
  EXPECT_EQ(bench.Raise(), 0x8105);
  bench.Header(133);
  // Offset 1 is the subunit. Only subunit 0 exists, and any other gets code 1, unknown unit.
  bench.mem().Write8(Bench::At(Bench::kRequest, 1), 1);  // a second subunit
  EXPECT_EQ(bench.Raise(), 0x8101);
  bench.Header(133, /*length=*/26);
  EXPECT_EQ(bench.Raise(), 0x0100) << "a full-length request is as good as 13";
}

TEST(Mscdex, PlayAddressesRedBookOrHsgAndChecksThem) {
  struct Case {
    const char* what;
    std::uint32_t start;
    std::uint8_t mode;
    std::uint16_t status;
  };
  // A Red Book address packs minute, second and frame into bytes 2, 1 and 0. 000F19h is 0:15:25,
  // so (15 * 75 + 25) - 150 = LSN 1000. 000100h is 0:01:00, only 75 frames, which lies before LSN
  // 0. A second of 60 or a frame of 75 is refused, not carried over.
  const Case cases[] = {
      {"Red Book 0:15:25 is LSN 1000", 0x000F19, 1, 0x0300},
      {"HSG 1000", 1000, 0, 0x0300},
      {"top byte is ignored", 0xAB000F19, 1, 0x0300},
      {"second 60", 0x003C00, 1, 0x8108},
      {"frame 75", 0x00004B, 1, 0x8108},
      {"before the program area", 0x000100, 1, 0x8108},
      {"at the lead-out", Bench::RedBook(4000), 1, 0x8108},
      {"HSG past 2^31", 0x80000000, 0, 0x8108},
      {"mode 2", 1000, 2, 0x810C},
  };
  for (const Case& c : cases) {
    Bench bench;
    EXPECT_EQ(bench.Play(c.start, 75, c.mode), c.status) << c.what;
    // The three accepted cases name the same sector in different ways, so one expected position
    // serves them all.
    if (c.status == 0x0300) {
      EXPECT_EQ(bench.drive->position_lsn(), 1000) << c.what;
    }
  }
}

TEST(Mscdex, QChannelFollowsWhatWasHeard) {
  Bench bench;
  ASSERT_EQ(bench.PlayLsn(995, 100), 0x0300);
  // One second is 75 sectors: the last frame handed out lies in LSN 1069,
  // 70 frames into track 2 (which starts at LSN 1000).
  bench.clock.Advance(1000);
  EXPECT_EQ(bench.QChannel(), 0x0300);
  // After the control byte come track, index, time within the track, a zero byte and time on the
  // disc. Sector 1069 is 69 frames past the track's start at 1000.
  EXPECT_EQ(bench.Block(11), (std::vector<std::uint8_t>{0x0C, 0x01, 2, 1, 0, 0, 69, 0, 0, 16, 19}));
  // LSN 1069 + 150 = 1219 frames = 0:16:19.
}

TEST(Mscdex, QChannelInADataTrackAndAfterASeek) {
  Bench bench;
  ASSERT_EQ(bench.Seek(Bench::RedBook(2600)), 0x0100);
  ASSERT_EQ(bench.QChannel(), 0x0100);
  const auto q = bench.Block(11);
  EXPECT_EQ(q[1], 0x41) << "data track control with the position ADR";
  // The seek alone placed the head in track 3; no play is needed before the Q-channel can be read.
  EXPECT_EQ(q[2], 3);
  // Track 3 starts at LSN 2500, so 2600 is 100 frames in: one second and 25 frames.
  EXPECT_EQ((std::vector<std::uint8_t>{q[4], q[5], q[6]}), (std::vector<std::uint8_t>{0, 1, 25}));  // 100 frames in
}

TEST(Mscdex, PlayRunsToItsEndThenBusyClears) {
  Bench bench;
  ASSERT_EQ(bench.PlayLsn(3990, 1000), 0x0300) << "cut at the lead-out, ten sectors left";
  // Ten sectors last 133 ms, so the drive is still busy after 100 ms and idle after 200.
  bench.clock.Advance(100);
  EXPECT_EQ(bench.QChannel(), 0x0300);
  bench.clock.Advance(100);
  EXPECT_EQ(bench.QChannel(), 0x0100);
  // The position rests on the last sector played, not on the lead-out at 4000.
  EXPECT_EQ(bench.drive->position_lsn(), 3999);
  // A sector holds 588 stereo frames, hence 588 * 2 samples. The count shows that nothing was
  // played past the lead-out.
  EXPECT_EQ(bench.Heard().size(), 10u * 588 * 2);
}

TEST(Mscdex, StopPausesThenForgets) {
  Bench bench;
  EXPECT_EQ(bench.Resume(), 0x810C) << "nothing paused yet";
  // The mask drops the busy and done bits and keeps the error bit with its code.
  EXPECT_EQ(bench.Resume() & 0x80FF, 0x800C);
  ASSERT_EQ(bench.PlayLsn(0, 4000), 0x0300);
  bench.clock.Advance(500);
  EXPECT_EQ(bench.Stop(), 0x0100) << "paused: no longer busy";
  EXPECT_EQ(bench.Resume(), 0x0300);
  // The first stop of a running play pauses it and keeps the resume point; the next one, with no
  // resume between them, drops that point.
  EXPECT_EQ(bench.Stop(), 0x0100);
  EXPECT_EQ(bench.Stop(), 0x0100) << "STOP on a paused drive stops it";
  EXPECT_EQ(bench.Resume(), 0x810C) << "and the resume point is gone";
  ASSERT_EQ(bench.PlayLsn(0, 4000), 0x0300);
  ASSERT_EQ(bench.Stop(), 0x0100);
  // The drive is paused at this point, so the refusal below can only come from the seek.
  ASSERT_EQ(bench.Seek(Bench::RedBook(1000)), 0x0100);
  EXPECT_EQ(bench.Resume(), 0x810C) << "a seek also ends the pause";
}

TEST(Mscdex, EjectDuringPlayStopsItAndTheSameDiscComesBack) {
  Bench bench;
  ASSERT_EQ(bench.PlayLsn(0, 4000), 0x0300);
  bench.clock.Advance(200);
  EXPECT_EQ(bench.Eject(), 0x0100) << "not busy once the tray is out";
  // A whole second passes with the tray out, so any sound still produced would show in the final
  // count.
  bench.clock.Advance(1000);
  EXPECT_EQ(bench.Close(), 0x0100);
  // The disc is the same one, yet closing the tray still counts as a change, since the drive
  // cannot have watched it.
  EXPECT_EQ(bench.QChannel(), 0x810F);
  EXPECT_EQ(bench.QChannel(), 0x0100);
  EXPECT_EQ(bench.Block(11)[2], 1) << "the head is back at the first track";
  // 0.2 seconds at 75 sectors a second is 15 sectors.
  EXPECT_EQ(bench.Heard().size(), 15u * 588 * 2) << "0.2 s were heard, nothing while the tray was out";
}

}  // namespace
}  // namespace kestrel::platform
