// Random catalogues through LookUpCatalogue: nothing crashes, an existing
// byte is never rewritten, and the file grows only by one empty entry, and
// only when no line is exactly the disc's section line where the search stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdaudio/machine_context.h"
#include "config/catalogue.h"
#include "fuzz/fuzz_support.h"

namespace kestrel::fuzz {
namespace {

using kestrel::testing::MachineContext;
using kestrel::testing::ReadBytes;

const std::vector<std::string> kIds = {"0C2D0C21", "0A1B2C3D", "01000000"};

std::vector<std::string> Pool() {
  std::vector<std::string> pool = {"[kstp]",
                                   "ScanTime=12",
                                   "FFRewTime=16",
                                   "",
                                   "DiscTitle= Kept",
                                   "DiscTitle",
                                   "DiscTitle= \"Q\" = r",
                                   "Track 1= One",
                                   "Track 2= \"Two\"",
                                   "Track 3",
                                   "[",
                                   "]",
                                   "[0c2d0c21]",
                                   "\xc3\xa9t\xc3",
                                   "\xe2\x80\x94 \xff"};
  for (const std::string& id : kIds) {
    pool.push_back("[" + id + "]");
    pool.push_back("[" + id + "]");
    pool.push_back("[" + id + "] ");
    pool.push_back(" [" + id + "]");
    pool.push_back("x[" + id + "]=y");
  }
  return pool;
}

// True when a lookup must append: the search stops at the first line that
// holds the section text, and only a line that is exactly it is the entry.
bool MustAppend(const std::string& file, const std::string& section) {
  for (const std::string& line : ReadLines(file)) {
    if (line.find(section) != std::string::npos) return line != section;
  }
  return true;
}

TEST(CatalogueFuzz, TheFileOnlyGrowsByOneEmptyEntry) {
  Random random(0xca7a);
  const std::vector<std::string> pool = Pool();
  int appended = 0;
  int found = 0;
  for (int i = 0; i < 400; ++i) {
    MachineContext m;
    std::string file = RandomConfigFile(random, pool);
    m.UseConfig(file);
    Context& ctx = m.ctx;
    ctx.player.discId = random.Pick(kIds);
    const auto first = static_cast<std::uint8_t>(random.Between(1, 3));
    // A drive may report any byte; rows beyond the table must stay untouched.
    const auto last = static_cast<std::uint8_t>(random.OneIn(8) ? random.Between(0, 255) : random.Between(first, 12));
    ctx.player.discInfo = DiscInfo{0x0A, first, last, 0x002D0C21};
    const std::string section = "[" + ctx.player.discId + "]";

    // Two lookups in a row, as a disc taken out and put back gives.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(::testing::PrintToString(file) + " disc " + ctx.player.discId + " tracks " + std::to_string(first) +
                   ".." + std::to_string(last) + " pass " + std::to_string(pass));
      const bool must_append = MustAppend(file, section);
      ASSERT_NO_THROW(config::LookUpCatalogue(ctx));
      const std::string after = ReadBytes(m.configPath);
      ASSERT_EQ(after.substr(0, file.size()), file) << "an existing byte changed";
      const std::string grown = after.substr(file.size());
      if (!must_append) {
        EXPECT_EQ(grown, "");
        ++found;
      } else {
        // The entry lists one line a track, 1 or the first track up to the
        // last, within the table.
        const int last_row = std::min<int>(last, kLastTrackRow);
        std::string entry = "\r\n" + section + "\r\nDiscTitle= \r\n";
        std::string from_first = entry;
        for (int k = 1; k <= last_row; ++k) entry += "Track " + std::to_string(k) + "= \r\n";
        for (int k = first; k <= last_row; ++k) from_first += "Track " + std::to_string(k) + "= \r\n";
        EXPECT_TRUE(grown == entry || grown == from_first) << ::testing::PrintToString(grown);
        ++appended;
      }
      EXPECT_LE(ctx.player.discTitle.size(), kMaxText);
      for (int k = kFirstTrackRow; k <= kLastTrackRow; ++k) {
        const std::string& title = ctx.player.trackTable[k].title;
        EXPECT_LE(title.size(), kMaxText) << "track " << k;
        EXPECT_EQ(title.find('"'), std::string::npos) << "track " << k;
      }
      file = after;
    }
  }
  // Both ways through the lookup must be taken often.
  EXPECT_GT(appended, 100);
  EXPECT_GT(found, 100);
}

}  // namespace
}  // namespace kestrel::fuzz
