#include "platform/discs/lost_sectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel::platform {
namespace {

TEST(LostSectors, ARunIsSaidOnceWhereItEndsEvenAcrossReads) {
  std::vector<std::string> said;
  {
    LostSectors lost("/dev/sr0", [&](const std::string& line) { said.push_back(line); });
    // Reads of 25 sectors; 300..309 lost across the read that ends at 302.
    lost.Lost(300);
    lost.Lost(301);
    lost.ReadUpTo(302);
    EXPECT_TRUE(said.empty()) << "the run may go on in the next read";
    for (int lsn = 302; lsn < 310; ++lsn) lost.Lost(lsn);
    lost.ReadUpTo(327);
    ASSERT_EQ(said.size(), 1u);
    // A single sector, then one that is not its neighbour, then the end.
    lost.Lost(1000);
    lost.Lost(1002);
    lost.ReadUpTo(1003);
    lost.Lost(4499);  // left open: said when the disc goes
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "kstp: /dev/sr0: 10 sectors from 00:06:00 could not be read; they play as silence",
                      "kstp: /dev/sr0: the sector at 00:15:25 could not be read; it plays as silence",
                      "kstp: /dev/sr0: the sector at 00:15:27 could not be read; it plays as silence",
                      "kstp: /dev/sr0: the sector at 01:01:74 could not be read; it plays as silence",
                  }));
}

}  // namespace
}  // namespace kestrel::platform
