// When the host wakes while the drive plays: at the readout's next change,
// worked out from the disc's layout as the position query reports it.
#include "platform/system/readout_due.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

// Track 1 at LSN 0 (disc time 0:02:00), track 2 at LSN 1000.
Toc TwoTracks() {
  Toc toc;
  toc.first_track = 1;
  toc.last_track = 2;
  toc.tracks = {{1, 0, true}, {2, 1000, true}};
  toc.leadout_lsn = 5000;
  return toc;
}

TEST(ReadoutDue, TheNextSecondOrColonChangeOfTrackOrDiscTime) {
  struct Case {
    std::int32_t lsn;
    int sectors;
    const char* why;
  };
  constexpr Case kCases[] = {
      {0, 37, "track frame 0: the colon goes out at 37"},
      {36, 1, "frame 36 is the colon's last lit one"},
      {37, 38, "unlit until the next second"},
      {74, 1, "a new second next"},
      {1000 - 1, 1, "the next track comes with its number and its time at 0"},
      {1010, 27, "track 2, frame 10: the colon at 37, before the disc's second at 1050"},
      {1040, 10, "track 2, frame 40: the disc's own second (LSN 1050) comes first"},
  };
  for (const Case& c : kCases) EXPECT_EQ(SectorsToNextReadoutChange(TwoTracks(), c.lsn), c.sectors) << c.why;
}

TEST(ReadoutDue, BeforeTheFirstTrackTheTimeCountsDown) {
  Toc toc = TwoTracks();
  toc.tracks = {{1, 150, true}};  // two seconds of pregap before track 1
  // 150 - 140 = 10 frames to go: frame 10 counting down, the colon lights at 36 (never
  // reached going down from 10) and a new second when the frame wraps to 74: 11 steps;
  // the disc time's second (LSN 150) comes at 10.
  EXPECT_EQ(SectorsToNextReadoutChange(toc, 140), 10);
  // 150 - 100 = 50: down to 36 in 14 steps, before the disc's second at 150.
  EXPECT_EQ(SectorsToNextReadoutChange(toc, 100), 14);
}

TEST(ReadoutDue, TheWakeComesOnceTheChangeIsCertainlyHeard) {
  // 37 sectors are 493.3 ms from the start of LSN 0: one wake, not a wake early and a poll after.
  EXPECT_EQ(NextReadoutChangeMs(TwoTracks(), 0, 10'000), 10'494);
  EXPECT_EQ(NextReadoutChangeMs(TwoTracks(), 36, 10'000), 10'014) << "a next-sector change still waits a sector";
}

}  // namespace
}  // namespace kestrel::platform
