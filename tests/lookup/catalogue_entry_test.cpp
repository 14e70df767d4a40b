// A disc with an entry is never looked up: the platform must name the disc
// exactly as the program files it, and find only a header line.
#include "platform/lookup/catalogue_entry.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace kestrel::platform {
namespace {

using testing_support::TempFolder;

Toc TocOf(int last_track, std::int32_t leadout_lsn) {
  Toc toc;
  toc.first_track = 1;
  toc.last_track = last_track;
  for (int n = 1; n <= last_track; ++n) toc.tracks.push_back({n, (n - 1) * 100, true});
  toc.leadout_lsn = leadout_lsn;
  return toc;
}

TEST(CatalogueDiscId, IsTheLastTrackThenTheLeadOutsMinuteSecondAndFrame) {
  EXPECT_EQ(CatalogueDiscId(TocOf(3, 1500)), "03001600");  // 1650 frames: 0:22:00
  EXPECT_EQ(CatalogueDiscId(TocOf(12, 44 * 4500 + 7 * 75 + 74 - 150)), "0C2C074A");
  EXPECT_EQ(CatalogueDiscId(TocOf(99, 99 * 4500 + 59 * 75 + 74 - 150)), "63633B4A");
}

TEST(CatalogueHasEntry, FindsOnlyTheEntrysHeaderLine) {
  TempFolder folder;
  const std::string ini = folder / "kstp.INI";
  testing_support::WriteBytes(
      ini, "[kstp]\r\nScanTime=12\r\n\r\n[03001600]\r\nDiscTitle= [0C2C074A] in a title\r\n[0A0B0C0D] \r\n");
  EXPECT_TRUE(CatalogueHasEntry(ini, "03001600"));
  EXPECT_TRUE(CatalogueHasEntry(ini, "0A0B0C0D"));  // trailing blanks, as an editor may leave
  EXPECT_FALSE(CatalogueHasEntry(ini, "0C2C074A"));
  EXPECT_FALSE(CatalogueHasEntry(ini, "0300160"));
  EXPECT_FALSE(CatalogueHasEntry(folder / "missing.INI", "03001600"));
}

}  // namespace
}  // namespace kestrel::platform
