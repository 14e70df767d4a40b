/*
 * Checks how one catalogue line, "key= performer - title", is built from text of unknown encoding.
 * A table covers missing parts, trimming, unwanted characters and conversion to UTF-8, and a
 * second test covers the length limit.
 */
#include "config/disc_title_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel::config {
namespace {

TEST(DiscTitleLine, HoldsPerformerAndTitleInTheCataloguesFormat) {
  struct Case {
    const char* name;
    std::string key;
    std::string performer;
    std::string title;
    std::string line;
  };
  // Text that is not valid UTF-8 is read as Windows-1252, where 0x81 stands for no character and
  // gives "?". Brackets become parentheses in the cases with eight upper-case hex digits or
  // question marks inside, while lower-case digits and other words keep theirs.
  const Case cases[] = {
      {"both", "DiscTitle", "Ólöf Arnalds", "Við og við", "DiscTitle= Ólöf Arnalds - Við og við"},
      {"title only", "Track 3", "", "Englar", "Track 3= Englar"},
      {"performer only", "DiscTitle", "Múm", "", "DiscTitle= Múm"},
      {"neither: the template line", "Track 12", "", "", "Track 12= "},
      {"ends trimmed", "Track 1", "  A ", " B  ", "Track 1= A - B"},
      {"control characters", "Track 1", "",
       "a\tb\rc\nd\x7F"
       "e",
       "Track 1= a b c d e"},
      {"Windows-1252", "Track 1", "Bj\xF6rk",
       "Caf\xE9 \x93"
       "x\x94 \x96 \x80",
       "Track 1= Björk - Café “x” – €"},
      {"Windows-1252 holes", "Track 1", "",
       "a\x81"
       "b",
       "Track 1= a?b"},
      {"a section line's shape", "Track 1", "", "Live [0C2D0C21] [08?????\?]", "Track 1= Live (0C2D0C21) (08?????\?)"},
      {"brackets of other shapes stay", "Track 1", "", "[Remastered] [0c2d0c21] [kstp]",
       "Track 1= [Remastered] [0c2d0c21] [kstp]"},
      {"quotes and = stay", "DiscTitle", "", "\"A\" = B", "DiscTitle= \"A\" = B"},
  };
  for (const Case& c : cases) EXPECT_EQ(DiscTitleLine(c.key, c.performer, c.title), c.line) << c.name;
}

TEST(DiscTitleLine, IsCutToWhatTheReaderReadsBetweenCharacters) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\xC3\xA9";  // 400 bytes
  const std::string line = DiscTitleLine("Track 1", "", title);
  // "Track 1= " is 9 bytes: 123 two-byte characters fit in 255, a 124th not.
  EXPECT_EQ(line.size(), 9U + 246U);
  // The line fills the 255 bytes exactly. Its first and last characters are checked whole, because
  // a cut inside an é would leave a stray byte at the end.
  EXPECT_EQ(line.substr(9, 4), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(line.substr(line.size() - 2), "\xC3\xA9");
}

}  // namespace
}  // namespace kestrel::config
