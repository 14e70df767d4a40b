/*
 * Checks the functions that ask the drive about the disc, its status, a track's start and the
 * current position, and the search that finds a track from a disc time. Answers come from the fake
 * drive's fields, or from its queue of status words when a request has to fail. The queue is used
 * up in request order, so a row's position in it decides which request is refused. The search
 * needs no drive; it reads the disc info and track table that SetTable fills.
 */
#include "cdaudio/queries.h"

#include <gtest/gtest.h>

#include "cdaudio/device_request.h"
#include "cdaudio/redbook.h"
#include "drive_fixture.h"
#include "fake_drive.h"
#include "machine_context.h"

namespace kestrel::cdaudio {
namespace {

struct QueriesTest : testing::DriveFixture {
  // A single start is enough here, since the disc info answer carries just the track numbers and
  // the lead-out.
  QueriesTest() { drive.SetToc(1, 12, {0x00000200}, 0x002D0C21); }

  void SetTable(std::uint8_t first, std::uint8_t last, std::initializer_list<RedBookAddress> starts) {
    ctx.player.discInfo = DiscInfo{0x0A, first, last, 0x00320000};
    int row = first;
    for (RedBookAddress s : starts) ctx.player.trackTable[row++].start = s;
  }
};

TEST_F(QueriesTest, ReadDriveStatusRetriesTheDiscInfoOnceAfterADiscChange) {
  struct Case {
    std::deque<std::uint16_t> answers;
    std::size_t diskInfoRequests;
    std::uint8_t discChanged;
  };
  // Only a disc change answer leads to a second disc info request; "not ready" does not. The flag
  // stays up even when the repeat succeeds, and the device status is asked for once in each case.
  const Case cases[] = {
      {{}, 1, 0},
      {{0x810F}, 2, 1},
      {{0x810F, 0x810F}, 2, 1},  // a second change answer is left in place
      {{0x8002}, 1, 0},
  };
  for (const Case& c : cases) {
    drive.calls.clear();
    drive.answers = c.answers;
    ctx.player.discChanged = 0;
    drive.deviceParameters = 0x0000'0210;
    EXPECT_EQ(ReadDriveStatus(ctx), 0x0210);
    ASSERT_EQ(drive.calls.size(), c.diskInfoRequests + 1);
    for (std::size_t i = 0; i < c.diskInfoRequests; ++i) EXPECT_EQ(drive.calls[i].blockCode(), 0x0A);
    EXPECT_EQ(drive.calls.back().blockCode(), 0x06);
    EXPECT_EQ(ctx.player.discChanged, c.discChanged);
  }
}

TEST_F(QueriesTest, DiscInfoIsFilledInPlaceWithoutTheLeadOutsTopByte) {
  // The drive transfers three of the four lead-out bytes, so ReadDiscInfo has to clear the top one
  // itself or the old 7Fh would remain.
  ctx.player.discInfo.leadOut = 0x7F000000;  // a top byte the driver cannot reach
  EXPECT_EQ(ReadDiscInfo(ctx), 0x0100);
  EXPECT_EQ(ctx.player.discInfo.code, 0x0A);
  EXPECT_EQ(ctx.player.discInfo.firstTrack, 1);
  EXPECT_EQ(ctx.player.discInfo.lastTrack, 12);
  EXPECT_EQ(ctx.player.discInfo.leadOut, 0x002D0C21);

  // A refused request leaves what the block held.
  drive.SetToc(1, 5, {}, 0x00100000);
  drive.answers = {0x8002};
  EXPECT_EQ(ReadDiscInfo(ctx), 0x8002);
  EXPECT_EQ(ctx.player.discInfo.lastTrack, 12);
  EXPECT_EQ(ctx.player.discInfo.leadOut, 0x002D0C21);
}

TEST_F(QueriesTest, DeviceStatusBitsAndItsReservedHighWord) {
  struct Case {
    std::uint32_t parameters;
    std::deque<std::uint16_t> answers;
    std::uint16_t expected;
  };
  // The result is the low word: 00010211h gives 0211h. In the last row the first queued word
  // answers the disc info and the second refuses the status request, so the 0800h never arrives.
  const Case cases[] = {
      {0x0001'0211, {0x8002}, 0x0211},          // door open whatever the disc info answered
      {0x0000'0800, {}, 0x0800},                // closed drive, no disc
      {0x0000'0800, {0x0100, 0x8002}, 0x0000},  // a refused status request reads as zeros
  };
  for (const Case& c : cases) {
    drive.deviceParameters = c.parameters;
    drive.answers = c.answers;
    EXPECT_EQ(ReadDriveStatus(ctx), c.expected) << std::hex << c.parameters;
  }
}

TEST_F(QueriesTest, TrackAtDiscTime) {
  SetTable(1, 3, {MsfToRedBook(0, 2, 0), MsfToRedBook(4, 10, 20), MsfToRedBook(9, 0, 0)});
  struct Case {
    std::int16_t m, s, f;
    std::uint8_t track;
  };
  // A start belongs to its own track: 4:10:20 is track 2, and one frame earlier is still track 1.
  // Before the first start the result is 0, and past the last start it stays at the last track.
  const Case cases[] = {
      {4, 10, 20, 2}, {4, 10, 19, 1}, {50, 0, 0, 3}, {0, 1, 0, 0}, {0, 2, 0, 1}, {9, 0, 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackAtDiscTime(ctx, c.m, c.s, c.f), c.track) << c.m << ":" << c.s << ":" << c.f;
  }
}

TEST_F(QueriesTest, TrackAtDiscTimeStaysInsideTheTableAndTheDisc) {
  // Nothing identified yet: all zero.
  EXPECT_EQ(TrackAtDiscTime(ctx, 10, 0, 0), 0);

  // First track 0 and a last track past the table: rows 1..99 only.
  ctx.player.discInfo = DiscInfo{0x0A, 0, 120, 0x00630000};
  for (int i = 1; i <= 99; ++i) ctx.player.trackTable[i].start = MsfToRedBook(static_cast<std::int16_t>(i), 0, 0);
  EXPECT_EQ(TrackAtDiscTime(ctx, 0, 30, 0), 0);
  EXPECT_EQ(TrackAtDiscTime(ctx, 5, 0, 0), 5);
  EXPECT_EQ(TrackAtDiscTime(ctx, 99, 59, 74), 99);

  // A disc that begins with track 2: a time before it is no track, not row 1.
  SetTable(2, 3, {MsfToRedBook(0, 2, 0), MsfToRedBook(4, 0, 0)});
  // A start of 0 would match every time, so a search that began at row 1 instead of the disc's
  // first track would return 1 below.
  ctx.player.trackTable[1].start = 0;
  EXPECT_EQ(TrackAtDiscTime(ctx, 0, 1, 0), 0);
  EXPECT_EQ(TrackAtDiscTime(ctx, 0, 2, 0), 2);
}

TEST_F(QueriesTest, ReadPositionTakesTheTrackFromTheDiscTime) {
  SetTable(1, 3, {MsfToRedBook(0, 2, 0), MsfToRedBook(4, 10, 20), MsfToRedBook(9, 0, 0)});
  // Disc time 4:55:23 lies between the starts of tracks 2 and 3, so the expected answer is 2.
  drive.qTrack = 7;  // the drive's own track byte is not believed
  drive.qTrackTime[0] = 0, drive.qTrackTime[1] = 45, drive.qTrackTime[2] = 3;
  drive.qDiscTime[0] = 4, drive.qDiscTime[1] = 55, drive.qDiscTime[2] = 23;
  drive.playing = true;

  // Set to -1 so that an output left unwritten cannot pass for a zero.
  std::int16_t track = -1, tm = -1, ts = -1, tf = -1, dm = -1, ds = -1, df = -1;
  const std::uint16_t status = ReadPosition(ctx, track, tm, ts, tf, dm, ds, df);
  EXPECT_TRUE(IsAudioBusy(status));
  EXPECT_EQ(track, 2);
  EXPECT_EQ((MsfTime{tm, ts, tf}), (MsfTime{0, 45, 3}));
  EXPECT_EQ((MsfTime{dm, ds, df}), (MsfTime{4, 55, 23}));

  ASSERT_EQ(drive.calls.size(), 1U);
  EXPECT_EQ(drive.calls[0].sent, (std::vector<std::uint8_t>{0x0C, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(QueriesTest, ReadPositionRefusedReadsAsZerosAndKeepsTheStatus) {
  SetTable(1, 1, {MsfToRedBook(0, 2, 0)});
  // Would show up as minute 3 if the refused block were filled.
  drive.qDiscTime[0] = 3;
  drive.answers = {0x8002};
  std::int16_t track = -1, tm = -1, ts = -1, tf = -1, dm = -1, ds = -1, df = -1;
  EXPECT_EQ(ReadPosition(ctx, track, tm, ts, tf, dm, ds, df), 0x8002);
  EXPECT_EQ((MsfTime{dm, ds, df}), (MsfTime{0, 0, 0}));
  EXPECT_EQ(tm, 0);
  // The zero disc time is looked up too, and 0:00:00 comes before the first start at 0:02:00.
  EXPECT_EQ(track, 0);
}

TEST_F(QueriesTest, ReadTrackStartAsksForTheTrack) {
  drive.SetToc(1, 3, {0x00000200, 0x00040A14, 0x00090000}, 0x000C0000);
  EXPECT_EQ(ReadTrackStart(ctx, 2), 0x00040A14);
  ASSERT_EQ(drive.calls.size(), 1U);
  // The block goes out with the track number in byte 1 and zeros where the drive will put the
  // start and the control byte.
  EXPECT_EQ(drive.calls[0].sent, (std::vector<std::uint8_t>{0x0B, 2, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kestrel::cdaudio
