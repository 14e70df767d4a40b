/*
 * Checks IdentifyDisc, which turns a table of contents into a disc ID, a row for each track and a
 * catalogue entry. Insert gives the fake drive its tracks and puts the matching disc info into the
 * player, since IdentifyDisc starts from that info. It then asks the drive for the track starts,
 * works out the lengths, looks the disc up in the configuration file and sends the titles to the
 * drive. The tests read the results from the player, the file and the recorded calls.
 */
#include "cdaudio/identify.h"

#include <gtest/gtest.h>

#include <string>

#include "cdaudio/device_request.h"
#include "cdaudio/redbook.h"
#include "drive_fixture.h"
#include "fake_drive.h"
#include "machine_context.h"

namespace kestrel::cdaudio {
namespace {

struct IdentifyTest : testing::DriveFixture {
  // Identification ends in a catalogue lookup that can write a new entry, so every test needs a
  // configuration file of its own.
  IdentifyTest() { m.UseConfig("[KSTP]\r\nScanTime=12\r\nFFRewTime=16\r\n"); }

  // What ReadDriveStatus would have left: the disc info of the drive's TOC.
  void Insert(std::uint8_t first, std::uint8_t last, std::vector<RedBookAddress> starts, RedBookAddress leadOut) {
    drive.SetToc(first, last, std::move(starts), leadOut);
    ctx.player.discInfo = DiscInfo{0x0A, first, last, leadOut};
  }

  MsfTime Length(int track) const {
    const TrackRecord& row = ctx.player.trackTable[track];
    return MsfTime{row.lengthMinutes, row.lengthSeconds, row.lengthFrames};
  }
};

TEST_F(IdentifyTest, DiscIdIsTheLastTrackAndTheLeadOut) {
  struct Case {
    std::uint8_t first, last;
    RedBookAddress leadOut;
    const char* id;
  };
  // The ID is the last track in two hex digits, then the lead-out in six. Track 12 is 0C, and
  // 45:12:33 is 2D 0C 21. A lead-out that needs more digits is shown as question marks.
  const Case cases[] = {
      {1, 12, MsfToRedBook(45, 12, 33), "0C2D0C21"},
      {2, 3, MsfToRedBook(9, 0, 0), "03090000"},  // the highest number, not the count
      {1, 1, 0x01000000, "01??????"},             // a lead-out past six digits
  };
  for (const Case& c : cases) {
    Insert(c.first, c.last, std::vector<RedBookAddress>(c.last - c.first + 1, MsfToRedBook(0, 2, 0)), c.leadOut);
    IdentifyDisc(ctx);
    EXPECT_EQ(ctx.player.discId, c.id);
  }
}

TEST_F(IdentifyTest, LengthsRunToTheNextStartAndTheLastToTheLeadOut) {
  Insert(1, 3, {MsfToRedBook(0, 2, 0), MsfToRedBook(4, 10, 20), MsfToRedBook(40, 0, 50)}, MsfToRedBook(45, 12, 33));
  EXPECT_TRUE(IdentifyDisc(ctx));
  EXPECT_EQ(ctx.player.trackTable[1].start, MsfToRedBook(0, 2, 0));
  EXPECT_EQ(ctx.player.trackTable[3].start, MsfToRedBook(40, 0, 50));
  EXPECT_EQ(Length(1), (MsfTime{4, 8, 20}));
  EXPECT_EQ(Length(2), (MsfTime{35, 50, 30}));
  // From 40:00:50 to 45:12:33 the frames need a borrow: 33 + 75 - 50 is 58, which leaves 11
  // seconds and 5 minutes.
  EXPECT_EQ(Length(3), (MsfTime{5, 11, 58}));
}

TEST_F(IdentifyTest, OneTrackDiscGetsOnlyTheLeadOutStep) {
  Insert(1, 1, {MsfToRedBook(0, 2, 0)}, MsfToRedBook(3, 1, 10));
  EXPECT_TRUE(IdentifyDisc(ctx));
  EXPECT_EQ(Length(1), (MsfTime{2, 59, 10}));
}

TEST_F(IdentifyTest, AFirstTrackOfTwoLeavesRowOneAsItWas) {
  // Row 1 gets values no step would produce here, so any write to it would show.
  ctx.player.trackTable[1] = TrackRecord{0x00112233, 9, 9, 9, "old"};
  Insert(2, 3, {MsfToRedBook(0, 2, 0), MsfToRedBook(5, 0, 0)}, MsfToRedBook(8, 0, 0));
  EXPECT_TRUE(IdentifyDisc(ctx));
  EXPECT_EQ(ctx.player.trackTable[1].start, 0x00112233);
  EXPECT_EQ(Length(1), (MsfTime{9, 9, 9}));
  EXPECT_EQ(Length(2), (MsfTime{4, 58, 0}));
  EXPECT_EQ(Length(3), (MsfTime{3, 0, 0}));
}

TEST_F(IdentifyTest, TrackNumbersOutsideTheTableAreHandledSafely) {
  struct Case {
    const char* name;
    std::uint8_t first, last;
    bool identified;
  };
  // Numbers are cut to rows 1 to 99 before the drive is asked. Tracks 97 to 120 still fill three
  // rows, while 100 to 120 leave none and the disc counts as not identified.
  const Case cases[] = {
      {"nothing on the disc", 0, 0, false},   {"first track 0", 0, 3, true},
      {"last track above 99", 97, 120, true}, {"every track above 99", 100, 120, false},
      {"first above last", 5, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RedBookAddress> starts;
    for (int t = c.first; t <= c.last; ++t) starts.push_back(MsfToRedBook(static_cast<std::int16_t>(t + 1), 0, 0));
    Insert(c.first, c.last, starts, MsfToRedBook(static_cast<std::int16_t>(c.last + 2), 0, 0));
    drive.calls.clear();
    EXPECT_EQ(IdentifyDisc(ctx), c.identified);
    for (const auto& call : drive.calls) {
      // Other requests, such as those that send the titles, carry no track number to check.
      if (call.blockCode() != 0x0B) continue;
      EXPECT_GE(call.sent[1], 1);
      EXPECT_LE(call.sent[1], 100);  // rows 1..99, and the start that ends row 99
    }
    EXPECT_EQ(ctx.player.trackTable.rows[0].start, 0);  // the "no track" row is never written
    EXPECT_EQ(ctx.player.trackTable.rows[0].title, "");
  }
}

TEST_F(IdentifyTest, TheLongDiscsLastRowEndsAtTheNextTrack) {
  std::vector<RedBookAddress> starts;
  // Track 99 starts at 9:00:00 and track 100 at 10:00:00, so row 99 must last one minute. Measured
  // to the lead-out at 40:00:00 it would be 31.
  for (int t = 97; t <= 120; ++t) starts.push_back(MsfToRedBook(static_cast<std::int16_t>(t - 90), 0, 0));
  Insert(97, 120, starts, MsfToRedBook(40, 0, 0));
  EXPECT_TRUE(IdentifyDisc(ctx));
  EXPECT_EQ(ctx.player.trackTable[99].start, MsfToRedBook(9, 0, 0));
  EXPECT_EQ(Length(99), (MsfTime{1, 0, 0}));
}

TEST_F(IdentifyTest, EndsWithTheCatalogueLookup) {
  Insert(1, 2, {MsfToRedBook(0, 2, 0), MsfToRedBook(3, 0, 0)}, MsfToRedBook(6, 0, 0));
  IdentifyDisc(ctx);
  // A disc the file does not know gets an entry with blank titles. The space after each equals
  // sign belongs to the title, so the table holds one space and not an empty string.
  EXPECT_NE(testing::ReadBytes(m.configPath).find("\r\n[02060000]\r\nDiscTitle= \r\nTrack 1= \r\nTrack 2= \r\n"),
            std::string::npos);
  EXPECT_EQ(ctx.player.trackTable[2].title, " ");
}

// Then the drive is told the entry's titles, the disc's first: IOCTL Output
// code 4, the title's number, the UTF-8 text, a request a title.
TEST_F(IdentifyTest, ThenTellsTheDriveTheCataloguesTitles) {
  // The section name is the ID of the disc inserted below: last track 2, lead-out 6:00:00.
  m.UseConfig("[KSTP]\r\n\r\n[02060000]\r\nDiscTitle= Disc\r\nTrack 1= Caf\x82\r\nTrack 2= \r\n");
  Insert(1, 2, {MsfToRedBook(0, 2, 0), MsfToRedBook(3, 0, 0)}, MsfToRedBook(6, 0, 0));
  IdentifyDisc(ctx);
  std::vector<std::vector<std::uint8_t>> told;
  for (const testing::RecordedCall& call : drive.CallsOf(command::kIoctlOutput)) {
    if (call.blockCode() == 0x04) told.push_back(call.sent);
    EXPECT_EQ(call.Le16(18), call.sent.size()) << "the count is the block's length";
  }
  // Number 0 is the disc title. Code page byte 82h goes out as C3 A9, leading spaces are kept, and
  // a blank title is still sent.
  const std::vector<std::vector<std::uint8_t>> want = {
      {0x04, 0, ' ', 'D', 'i', 's', 'c'},
      {0x04, 1, ' ', 'C', 'a', 'f', 0xC3, 0xA9},
      {0x04, 2, ' '},
  };
  EXPECT_EQ(told, want);
}

}  // namespace
}  // namespace kestrel::cdaudio
