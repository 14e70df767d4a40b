// Random titles and performers, as a hostile or broken cue sheet may give
// them, through DiscTitleLine: every line is one line of the file, valid
// UTF-8, no longer than the reader reads, and never holds a section line.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "config/disc_title_line.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/iconv_converter.h"
#include "records/player_state.h"

namespace kestrel::fuzz {
namespace {

// Joins random pieces into one text. About one part in five is a raw byte and the rest come from
// the list, so whole characters, broken ones and file syntax meet in any order.
std::string RandomText(Random& random) {
  // Single brackets and digits can join into a section across parts. The NUL needs the sized
  // constructor, since a "\0" literal would give an empty string.
  static const std::vector<std::string> kPieces = {"a",
                                                   "Z",
                                                   " ",
                                                   "=",
                                                   "\"",
                                                   "[",
                                                   "]",
                                                   "0",
                                                   "C",
                                                   "?",
                                                   "F",
                                                   "\r",
                                                   "\n",
                                                   "\t",
                                                   "\x7f",
                                                   std::string(1, '\0'),
                                                   "\xc3\xa9",
                                                   "\xc3",
                                                   "\xe2\x80\x94",
                                                   "\xc2\x85",
                                                   "\xf0\x9f\x8e\xb5",
                                                   "\xe9",
                                                   "\x93",
                                                   "\x81",
                                                   "[0C2D0C21]",
                                                   "[kstp]",
                                                   "DiscTitle=",
                                                   "Track 1="};
  std::string text;
  // One text in eight has at least 100 parts, so at least 100 bytes, to press on the length limit;
  // the others have 0 to 15, and 0 gives an empty text.
  const std::size_t parts = random.OneIn(8) ? random.Between(100, 300) : random.Below(16);
  for (std::size_t i = 0; i < parts; ++i)
    text += random.OneIn(5) ? std::string(1, random.Byte()) : random.Pick(kPieces);
  return text;
}

TEST(DiscTitleLineFuzz, EveryLineIsSafeForTheCatalogue) {
  // Upper-case digits or "?" only: "[0C2D0C21]" matches, "[kstp]" does not.
  const std::regex section(R"(\[[0-9A-F?]{8}\])");
  Iconv utf8("UTF-32LE", "UTF-8");
  ASSERT_TRUE(utf8.ok());
  Random random(0xd15c);
  for (int i = 0; i < 20000; ++i) {
    const std::string key = random.OneIn(2) ? "DiscTitle" : "Track " + std::to_string(random.Between(1, 99));
    const std::string performer = RandomText(random);
    const std::string title = RandomText(random);
    SCOPED_TRACE(::testing::PrintToString(performer) + " / " + ::testing::PrintToString(title));
    const std::string line = config::DiscTitleLine(key, performer, title);
    // Searching back from position 0 can match only there, so this tests the prefix.
    ASSERT_EQ(line.rfind(key + "= ", 0), 0U) << line;
    EXPECT_LE(line.size(), kMaxText);
    // ReadLines splits at CR or LF and cuts at 255, so equality rules out both a break and a
    // longer line.
    EXPECT_EQ(ReadLines(line + "\r\n"), std::vector<std::string>{line});
    // Also catches a cut inside a character: "\xe2\x80" without its "\x94" fails to convert.
    EXPECT_TRUE(utf8.Convert(line).has_value()) << ::testing::PrintToString(line);
    // Where char is signed, 0xC3 is -61 and would count as below 0x20 without the cast.
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
    // Searched anywhere in the line, because the catalogue lookup stops at a line that merely
    // holds the section text.
    EXPECT_FALSE(std::regex_search(line, section)) << line;
  }
}

}  // namespace
}  // namespace kestrel::fuzz
