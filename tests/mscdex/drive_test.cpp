// The drive's tray and its buttons: the host's eject key, the script's
// insert, a dropped file.

#include "platform/mscdex/drive.h"

#include <gtest/gtest.h>

#include "mscdex/test_disc.h"

namespace kestrel::platform {
namespace {

using testing::Bench;

TEST(DriveButtons, EjectButtonTogglesTheTray) {
  Bench bench;
  bench.drive->PressEject();
  EXPECT_TRUE(bench.drive->tray_open());
  // Status words carry an error in bit 15, busy in bit 9, done in bit 8 and the error code in the
  // low byte. 8102h is thus an error with code 2, drive not ready.
  EXPECT_EQ(bench.DiskInfo(), 0x8102);
  bench.drive->PressEject();
  EXPECT_FALSE(bench.drive->tray_open());
  // The first disc request after the tray closes is refused with code 0Fh, disk changed; the next
  // one succeeds.
  EXPECT_EQ(bench.DiskInfo(), 0x810F);
  EXPECT_EQ(bench.DiskInfo(), 0x0100);
}

TEST(DriveButtons, InsertNeedsAnOpenTrayAndAnOpenableDisc) {
  Bench bench;
  EXPECT_FALSE(bench.drive->Insert("other")) << "the tray is closed";
  bench.drive->PressEject();
  EXPECT_FALSE(bench.drive->Insert("missing.cue"));
  EXPECT_NE(bench.drive->last_error().find("missing.cue"), std::string::npos);
  EXPECT_TRUE(bench.drive->Insert("other"));
  // Insert leaves the tray open, so the button has to close it before the disc can be read.
  bench.drive->PressEject();
  EXPECT_EQ(bench.DiskInfo(), 0x810F);
  EXPECT_EQ(bench.DiskInfo(), 0x0100);
  // The control block answers with its code 0Ah, then the first and the last track number.
  EXPECT_EQ(bench.Block(3), (std::vector<std::uint8_t>{0x0A, 1, 2})) << "the two-track disc is in";
}

TEST(DriveButtons, ADroppedFileGoesInAndTheTrayCloses) {
  Bench bench;
  ASSERT_EQ(bench.PlayLsn(0, 100), 0x0300);
  // The file is tried before the running disc is touched, so a failure leaves the play going.
  EXPECT_FALSE(bench.drive->InsertAndClose("not-an-image.txt"));
  EXPECT_TRUE(bench.drive->playing()) << "a file that is no disc changes nothing";
  EXPECT_TRUE(bench.drive->InsertAndClose("other"));
  EXPECT_FALSE(bench.drive->tray_open());
  EXPECT_EQ(bench.DiskInfo(), 0x810F);
  EXPECT_EQ(bench.DiskInfo(), 0x0100);
  EXPECT_EQ(bench.Block(3)[2], 2);
}

TEST(DriveButtons, ADiscThatCannotBeOpenedLeavesAnEmptyDrive) {
  Bench bench("missing.cue");
  EXPECT_FALSE(bench.drive->disc_ready());
  EXPECT_NE(bench.drive->last_error().find("no such image"), std::string::npos);
  // A drive without a disc starts with its tray closed, and Insert needs it open.
  bench.drive->PressEject();
  EXPECT_TRUE(bench.drive->Insert("disc"));
  bench.drive->PressEject();
  EXPECT_TRUE(bench.drive->disc_ready());
}

TEST(Drive, APhysicalTrayThatWillNotMoveKeepsTheDiscPlaying) {
  Bench bench("/dev/kestrel-stuck");
  ASSERT_EQ(bench.PlayLsn(0, 100), 0x0300);
  bench.clock.Advance(500);
  // Taken half a second into a play of 100 sectors, which at 75 a second lasts about 1.3 seconds,
  // so the play is still under way when the eject is refused.
  const std::int32_t before = bench.drive->position_lsn();
  // Refused, and nothing else changes: the play goes on where it was.
  EXPECT_EQ(bench.Eject(), 0x830C);
  EXPECT_FALSE(bench.drive->tray_open());
  EXPECT_TRUE(bench.drive->playing());
  EXPECT_EQ(bench.drive->position_lsn(), before);
  bench.clock.Advance(2000);
  // Sectors 0 to 99 were played, and the position rests on the last one.
  EXPECT_EQ(bench.drive->position_lsn(), 99) << "the range played to its end";
  EXPECT_EQ(bench.DiskInfo(), 0x0100) << "the disc is still in and readable";
  EXPECT_NE(bench.drive->last_error().find("would not open"), std::string::npos);
}

TEST(Drive, APhysicalTrayOpensThroughTheSourceAndClosesByDeviceName) {
  Bench bench("/dev/kestrel-moves");
  EXPECT_EQ(bench.Eject(), 0x0100);
  EXPECT_TRUE(bench.drive->tray_open());
  // There is no such device for libcdio to close: the tray stays out.
  EXPECT_EQ(bench.Close(), 0x810C);
  // A failed close must leave the drive's idea of the tray as it was, so disc requests still get
  // not ready.
  EXPECT_TRUE(bench.drive->tray_open());
  EXPECT_EQ(bench.DiskInfo(), 0x8102);
}

TEST(Drive, TheTitlesAreTheDiscsInTheClosedTray) {
  Bench bench;
  ASSERT_TRUE(bench.drive->titles().has_value());
  EXPECT_EQ(bench.drive->titles()->title, "Counted");
  ASSERT_EQ(bench.drive->titles()->tracks.size(), 1u);
  EXPECT_EQ(bench.drive->titles()->tracks[0].number, 2);
  bench.drive->PressEject();
  // No value means no disc to ask, while the empty titles below belong to a disc that carries
  // none.
  EXPECT_FALSE(bench.drive->titles().has_value()) << "no disc while the tray is out";
  ASSERT_TRUE(bench.drive->Insert("other"));
  bench.drive->PressEject();
  ASSERT_TRUE(bench.drive->titles().has_value());
  EXPECT_TRUE(bench.drive->titles()->empty()) << "the new disc carries none";
}

TEST(Drive, NoneMeansNoDrive) {
  VirtualClock clock;
  // Here Create returns a null pointer. A disc that cannot be opened still gives a drive, one that
  // is not ready and holds an error text.
  EXPECT_EQ(Drive::Create(clock, nullptr, "none", testing::TestOpener()), nullptr);
}

TEST(Drive, TheDemoDiscIsTheRealDefaultWithoutADrive) {
  // Through the real opener: "demo" is the built-in disc.
  VirtualClock clock;
  // Declared before the drives that play through it, so that it outlives them.
  auto audio = AudioOut::Create(clock, std::nullopt);
  auto drive = Drive::Create(clock, *audio, "demo");
  ASSERT_TRUE(drive->disc_ready()) << drive->last_error();
  EXPECT_GE(drive->toc()->last_track, 8);
  auto missing = Drive::Create(clock, *audio, "/nonexistent/disc.cue");
  EXPECT_FALSE(missing->disc_ready());
  EXPECT_FALSE(missing->last_error().empty());
}

}  // namespace
}  // namespace kestrel::platform
