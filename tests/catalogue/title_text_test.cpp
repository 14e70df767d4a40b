#include <gtest/gtest.h>

#include <string>

#include "config/catalogue.h"

namespace kestrel::config {
namespace {

TEST(DecodeTitle, Utf8IsMappedAndAnythingElseIsTakenAsTheCodePage) {
  struct Case {
    const char* name;
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"plain ASCII", "Abbey Road", "Abbey Road"},
      {"accents", "Mot\xC3\xB6rhead \xC3\x87\xC3\xA0", "Mot\x94rhead \x80\x85"},
      {"greek and symbols", "\xCE\xB1\xC3\x9F \xC2\xB1\xE2\x88\x9E", "\xE0\xE1 \xF1\xEC"},
      {"no-break space",
       "a\xC2\xA0"
       "b",
       "a\xFF"
       "b"},
      {"outside the code page", "\xE6\x97\xA5\xF0\x9F\x8E\xB5!",
       "?"
       "?!"},
      {"code page bytes", "Caf\x82 \xC4\xC4", "Caf\x82 \xC4\xC4"},
      {"overlong form", "\xC0\xAF", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"cut sequence", "Caf\xC3", "Caf\xC3"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTitle(c.raw), c.shown) << c.name;
}

TEST(DecodeTitle, LengthCountsCharactersAfterDecoding) {
  std::string raw;
  for (int i = 0; i < 200; ++i) raw += "\xC3\xA9";  // 400 bytes, 200 characters
  EXPECT_EQ(DecodeTitle(raw), std::string(200, '\x82'));
  raw += std::string(100, 'x');
  EXPECT_EQ(DecodeTitle(raw).size(), 255U);
}

TEST(DecodeTitle, ACutLineDropsOnlyItsBrokenTail) {
  EXPECT_EQ(DecodeTitle("Caf\xC3", true), "Caf");
  EXPECT_EQ(DecodeTitle("\xE2\x94", true), "");
  EXPECT_EQ(DecodeTitle("\xC3\xA9\xC3", true), "\x82");
  // Broken inside, not at the end: still not UTF-8.
  EXPECT_EQ(DecodeTitle("\xC3(\xC3\xA9", true), "\xC3(\xC3\xA9");
}

}  // namespace
}  // namespace kestrel::config
