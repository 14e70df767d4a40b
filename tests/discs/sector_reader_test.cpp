/*
 * Runs SectorReader against a pretend drive that supplies its two callbacks, a plain read and a
 * careful one, and records how they are called. The recorded sizes and LSNs show how a request is
 * split and when the careful read is tried. The buffers start as 0xEE, so data, silence and
 * untouched bytes can be told apart.
 */
#include "platform/discs/sector_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/discs/disc_source.h"

namespace kestrel::platform {
namespace {

// A pretend drive: each sector's bytes are its LSN's low byte. It refuses
// reads longer than `max_read` and any read touching a bad sector.
struct FakeDrive {
  int max_read = 25;
  std::set<std::int32_t> bad;
  std::vector<int> plain_sizes;
  std::vector<std::int32_t> careful_lsns;
  bool careful_works = true;

  // Both callbacks hold a pointer to this drive, so it must outlive the reader and stay where it
  // is. Changes to its fields count from the next read on.
  SectorReader Reader() {
    return SectorReader(
        [this](std::int32_t lsn, int count, std::span<std::uint8_t> out) {
          // Noted before any refusal, so failed attempts are in the list as well.
          plain_sizes.push_back(count);
          if (count > max_read) return false;
          for (int i = 0; i < count; ++i) {
            // One bad sector fails the whole read, and nothing has been written to the buffer by
            // then.
            if (bad.count(lsn + i) != 0) return false;
          }
          Fill(lsn, count, out);
          return true;
        },
        [this](std::int32_t lsn, int count, std::span<std::uint8_t> out) {
          // The careful read ignores both max_read and the bad sectors; careful_works alone
          // decides.
          careful_lsns.push_back(lsn);
          if (!careful_works) return false;
          Fill(lsn, count, out);
          return true;
        });
  }
  static void Fill(std::int32_t lsn, int count, std::span<std::uint8_t> out) {
    for (int i = 0; i < count; ++i) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i) * kSectorBytes, kSectorBytes,
                  static_cast<std::uint8_t>(lsn + i));
    }
  }
  static std::uint8_t At(const std::vector<std::uint8_t>& buffer, int sector) {
    // Fill gives all bytes of a sector one value, so a single byte from inside it stands for the
    // whole.
    return buffer[static_cast<std::size_t>(sector) * kSectorBytes + 100];
  }
};

TEST(SectorReader, DriveFailingBigReadsIsReadInSmallerPiecesFromThenOn) {
  FakeDrive drive;
  drive.max_read = 10;
  SectorReader reader = drive.Reader();
  std::vector<std::uint8_t> out(60 * kSectorBytes, 0xEE);
  EXPECT_EQ(reader.Read(1000, 60, out), 60);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(FakeDrive::At(out, i), static_cast<std::uint8_t>(1000 + i)) << i;
  for (int size : drive.plain_sizes) EXPECT_LE(size, SectorReader::kMaxPiece);
  // The limit settles at exactly the 10 sectors the drive can manage, and it outlasts the call, as
  // the next read shows.
  EXPECT_EQ(reader.piece_limit(), 10);
  EXPECT_TRUE(drive.careful_lsns.empty());

  drive.plain_sizes.clear();
  EXPECT_EQ(reader.Read(2000, 25, out), 25);
  EXPECT_EQ(drive.plain_sizes, (std::vector<int>{10, 10, 5}));  // no more failing big reads
}

TEST(SectorReader, BadSectorFallsBackToCarefulReadThenSilence) {
  for (bool careful_works : {true, false}) {
    FakeDrive drive;
    drive.bad = {37};
    drive.careful_works = careful_works;
    SectorReader reader = drive.Reader();
    std::vector<std::uint8_t> out(25 * kSectorBytes, 0xEE);
    // The result counts sectors really read: 24 of 25 when sector 37 is lost, although the read
    // goes on past it.
    EXPECT_EQ(reader.Read(30, 25, out), careful_works ? 25 : 24);
    // The 24 good neighbours must come from plain reads; only sector 37 is read carefully.
    EXPECT_EQ(drive.careful_lsns, std::vector<std::int32_t>{37});
    for (int i = 0; i < 25; ++i) {
      // Index 7 is LSN 30 + 7 = 37.
      const std::uint8_t expected = (i == 7 && !careful_works) ? 0 : static_cast<std::uint8_t>(30 + i);
      EXPECT_EQ(FakeDrive::At(out, i), expected) << i;
    }
    EXPECT_EQ(reader.piece_limit(), 25);  // one bad sector says nothing about the drive
    EXPECT_EQ(reader.TakeNewlyLost(), careful_works ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{37});
    reader.Read(30, 25, out);
    EXPECT_TRUE(reader.TakeNewlyLost().empty()) << "a sector is given up aloud once";
  }
}

TEST(SectorReader, SuccessWithoutWritingLeavesSilence) {
  // No careful read is given, which is fine here because the plain read never fails.
  SectorReader reader([](std::int32_t, int, std::span<std::uint8_t>) { return true; }, nullptr);
  std::vector<std::uint8_t> out(3 * kSectorBytes, 0xEE);
  EXPECT_EQ(reader.Read(0, 3, out), 3);
  EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0));
}

}  // namespace
}  // namespace kestrel::platform
