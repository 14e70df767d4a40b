#include "cdaudio/transport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cdaudio/device_request.h"
#include "cdaudio/redbook.h"
#include "drive_fixture.h"
#include "fake_drive.h"
#include "machine_context.h"

namespace kestrel::cdaudio {
namespace {

using testing::RecordedCall;

// Five tracks; lengths 4:08:20, 4:49:55, 3:00:00, 3:20:10, 4:39:65.
constexpr RedBookAddress kStarts[] = {0x00000200, 0x00040A14, 0x00090000, 0x000C0000, 0x000F140A};
constexpr RedBookAddress kLeadOut = 0x00140000;
constexpr MsfTime kLengths[] = {{4, 8, 20}, {4, 49, 55}, {3, 0, 0}, {3, 20, 10}, {4, 39, 65}};

struct TransportTest : testing::DriveFixture {
  TransportTest() {
    drive.SetToc(1, 5, {std::begin(kStarts), std::end(kStarts)}, kLeadOut);
    ctx.player.discInfo = DiscInfo{0x0A, 1, 5, kLeadOut};
    for (int i = 1; i <= 5; ++i) {
      TrackRecord& row = ctx.player.trackTable[i];
      row.start = kStarts[i - 1];
      row.lengthMinutes = kLengths[i - 1].minutes;
      row.lengthSeconds = kLengths[i - 1].seconds;
      row.lengthFrames = kLengths[i - 1].frames;
    }
  }

  void AtTrackTime(std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames) {
    drive.qTrackTime[0] = minutes, drive.qTrackTime[1] = seconds, drive.qTrackTime[2] = frames;
  }

  // The requests sent, as short names: "q", "stop", "play", "seek", "resume", "track".
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const RecordedCall& c : drive.calls) {
      switch (c.command()) {
        case command::kIoctlInput:
          out.push_back(c.blockCode() == 0x0C ? "q" : c.blockCode() == 0x0B ? "track" : "ioctl");
          break;
        case command::kStopAudio:
          out.push_back("stop");
          break;
        case command::kPlayAudio:
          out.push_back("play");
          break;
        case command::kSeek:
          out.push_back("seek");
          break;
        case command::kResumeAudio:
          out.push_back("resume");
          break;
        default:
          out.push_back("other");
      }
    }
    return out;
  }

  const RecordedCall& LastPlay() const {
    static const RecordedCall none;
    for (auto it = drive.calls.rbegin(); it != drive.calls.rend(); ++it) {
      if (it->command() == command::kPlayAudio) return *it;
    }
    ADD_FAILURE() << "no PLAY AUDIO sent";
    return none;
  }
};

FrameCount ToLeadOut(RedBookAddress from) { return RedBookToFrameCount(kLeadOut) - RedBookToFrameCount(from); }

TEST_F(TransportTest, PlayFromOffsetPlaysToTheLeadOut) {
  struct Case {
    std::int16_t track, m, s, f;
    RedBookAddress start;
  };
  const Case cases[] = {
      {5, 0, 0, 0, kStarts[4]},                 // exactly the frames between the last start and the lead-out
      {1, 0, 0, 0, kStarts[0]},                 //
      {2, 0, 70, 80, MsfToRedBook(5, 21, 25)},  // 4:10:20 + 0:70:80, normalised
      {3, 0, 0, -1, MsfToRedBook(8, 59, 74)},   // one frame before the track
  };
  for (const Case& c : cases) {
    drive.calls.clear();
    ctx.player.currentTrack = c.track;
    PlayFromOffset(ctx, c.m, c.s, c.f);
    EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(c.start)) << "track " << c.track;
    EXPECT_EQ(LastPlay().Le32(18), static_cast<std::uint32_t>(ToLeadOut(c.start))) << "track " << c.track;
  }
}

struct SkipCase {
  const char* name;
  std::int16_t track;
  MsfTime at;  // running time within the track
  std::int16_t seconds;
  std::int16_t newTrack;
  RedBookAddress playsFrom;
};

TEST_F(TransportTest, SkipForward) {
  const SkipCase cases[] = {
      {"within the track", 2, {1, 0, 10}, 12, 2, MsfToRedBook(5, 22, 30)},
      {"exactly at the length stays", 4, {3, 8, 10}, 12, 4, MsfToRedBook(15, 20, 10)},
      {"one frame past the length", 4, {3, 8, 11}, 12, 5, kStarts[4]},
      {"past the last track wraps to 1", 5, {4, 35, 0}, 12, 1, kStarts[0]},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    drive.calls.clear();
    ctx.player.currentTrack = c.track;
    AtTrackTime(static_cast<std::uint8_t>(c.at.minutes), static_cast<std::uint8_t>(c.at.seconds),
                static_cast<std::uint8_t>(c.at.frames));
    SkipForward(ctx, c.seconds);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"q", "stop", "play"}));
    EXPECT_EQ(drive.calls[0].sent[2], c.track);  // the query names the current track
    EXPECT_EQ(ctx.player.currentTrack, c.newTrack);
    EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(c.playsFrom));
    EXPECT_EQ(LastPlay().Le32(18), static_cast<std::uint32_t>(ToLeadOut(c.playsFrom)));
  }
}

TEST_F(TransportTest, SkipBackward) {
  const SkipCase cases[] = {
      {"within the track", 2, {0, 20, 0}, 12, 2, MsfToRedBook(4, 18, 20)},
      {"to the exact start", 2, {0, 12, 0}, 12, 2, kStarts[1]},
      // -1:53:30 lands 7 s before track 4's end: 3:13:10 within it.
      {"into the previous track", 5, {0, 5, 30}, 12, 4, MsfToRedBook(15, 13, 10)},
      {"past track 1 continues in the last", 1, {0, 5, 0}, 12, 5, MsfToRedBook(19, 53, 0)},
      // A skip of more than a minute keeps its whole minutes: 85 s before track 2's start.
      {"more than a minute", 2, {0, 5, 0}, 90, 1, MsfToRedBook(2, 45, 20)},
      {"longer than the previous track", 2, {0, 5, 0}, 600, 1, kStarts[0]},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    drive.calls.clear();
    ctx.player.currentTrack = c.track;
    AtTrackTime(static_cast<std::uint8_t>(c.at.minutes), static_cast<std::uint8_t>(c.at.seconds),
                static_cast<std::uint8_t>(c.at.frames));
    SkipBackward(ctx, c.seconds);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"q", "stop", "play"}));
    EXPECT_EQ(ctx.player.currentTrack, c.newTrack);
    EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(c.playsFrom));
  }
}

// A press held while the drive passed from track 4 into track 5: the current
// track is still 4, but the query's running time is 0:03:00 into track 5.
TEST_F(TransportTest, ASkipFromATrackTheDriveHasLeftStartsFromWhereItPlays) {
  struct Case {
    void (*skip)(Context&, std::int16_t);
    RedBookAddress playsFrom;
    std::int16_t newTrack;
  };
  const Case cases[] = {
      {&SkipForward, MsfToRedBook(15, 35, 10), 5},   // 12 s after 15:23:10
      {&SkipBackward, MsfToRedBook(15, 11, 10), 4},  // 12 s before it, back in track 4
  };
  for (const Case& c : cases) {
    drive.calls.clear();
    ctx.player.currentTrack = 4;
    AtTrackTime(0, 3, 0);
    drive.qDiscTime[0] = 15, drive.qDiscTime[1] = 23, drive.qDiscTime[2] = 10;
    c.skip(ctx, 12);
    EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(c.playsFrom));
    EXPECT_EQ(ctx.player.currentTrack, c.newTrack);
  }
}

TEST_F(TransportTest, ASkipWhosePositionQueryFailsDoesNothing) {
  for (auto skip : {&SkipForward, &SkipBackward}) {
    drive.calls.clear();
    ctx.player.currentTrack = 3;
    ctx.player.discChanged = 0;
    drive.answers = {0x810F};
    skip(ctx, 12);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"q"}));
    EXPECT_EQ(ctx.player.currentTrack, 3);
    EXPECT_EQ(ctx.player.discChanged, 1);  // the query is an IOCTL like any other
  }
}

TEST_F(TransportTest, ASkipBeyondTheSixteenBitSecondsDoesNotWrapAround) {
  ctx.player.currentTrack = 2;
  AtTrackTime(0, 59, 0);
  SkipForward(ctx, 32767);
  EXPECT_EQ(ctx.player.currentTrack, 3);
  EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(kStarts[2]));
}

TEST_F(TransportTest, ResumePlay) {
  struct Case {
    const char* name;
    std::int16_t minute, second;
    std::deque<std::uint16_t> answers;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"paused mid-track", 1, 5, {}, {"resume"}},
      {"at 0:00 plays, then resumes", 0, 0, {}, {"play", "resume"}},
      {"refused with 0Ch plays the track", 1, 5, {0x810C}, {"resume", "play"}},
      {"another refusal is left alone", 1, 5, {0x8002}, {"resume"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.calls.clear();
    drive.answers = c.answers;
    ctx.player.currentTrack = 3;
    ctx.player.trackMinute = c.minute;
    ctx.player.trackSecond = c.second;
    ResumePlay(ctx);
    EXPECT_EQ(Sent(), c.sent);
    if (c.sent.size() > 1) {
      EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(kStarts[2]));
    }
  }
}

TEST_F(TransportTest, ScanTrackPlaysTheFirstSecondsOfTheTrack) {
  ctx.settings.scanTime = 12;
  ctx.player.currentTrack = 4;
  ScanTrack(ctx);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"stop", "seek", "track", "play"}));
  EXPECT_EQ(drive.calls[1].Le32(20), static_cast<std::uint32_t>(kStarts[3]));
  EXPECT_EQ(drive.calls[2].sent[1], 4);
  EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(kStarts[3]));
  EXPECT_EQ(LastPlay().Le32(18), 900U);
}

TEST_F(TransportTest, TimesOfZeroOrBelowFromTheFileCountAsOneSecond) {
  ctx.player.currentTrack = 4;
  for (const std::int16_t scan : std::array<std::int16_t, 2>{0, -5}) {
    SCOPED_TRACE(scan);
    drive.calls.clear();
    ctx.settings.scanTime = scan;
    ScanTrack(ctx);
    EXPECT_EQ(LastPlay().Le32(18), 75U);
  }
  for (const std::int16_t skip : std::array<std::int16_t, 2>{0, -12}) {
    SCOPED_TRACE(skip);
    drive.calls.clear();
    ctx.player.currentTrack = 2;
    AtTrackTime(1, 0, 10);
    SkipForward(ctx, skip);
    EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(MsfToRedBook(5, 11, 30)));
    drive.calls.clear();
    SkipBackward(ctx, skip);
    EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(MsfToRedBook(5, 9, 30)));
  }
}

TEST_F(TransportTest, CommandsKeepToTheDiscsTracks) {
  // A disc that begins with track 2: row 1 is not the disc's.
  ctx.player.discInfo.firstTrack = 2;
  ctx.player.currentTrack = 1;
  PlayFromOffset(ctx, 0, 0, 0);
  EXPECT_EQ(LastPlay().Le32(14), static_cast<std::uint32_t>(kStarts[1]));

  ctx.player.currentTrack = 5;
  AtTrackTime(4, 39, 0);
  SkipForward(ctx, 12);
  EXPECT_EQ(ctx.player.currentTrack, 2);  // wraps to the disc's first track

  // No track with a row: nothing is sent.
  drive.calls.clear();
  ctx.player.discInfo = DiscInfo{};
  EXPECT_EQ(PlayFromOffset(ctx, 0, 0, 0), kNotSent);
  SkipForward(ctx, 12);
  SkipBackward(ctx, 12);
  ScanTrack(ctx);
  EXPECT_TRUE(drive.calls.empty());
}

}  // namespace
}  // namespace kestrel::cdaudio
