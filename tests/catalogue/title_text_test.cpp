/*
 * Checks how DecodeTitle turns the raw bytes of a title into one-byte characters of the DOS code
 * page. Valid UTF-8 is converted character by character, while a string with a broken sequence in
 * it comes back byte for byte. Two tests walk tables of input and expected output; the others fix
 * the 255-character limit and the flag for input that was cut short.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/catalogue.h"

namespace kestrel::config {
namespace {

struct Case {
  const char* name;
  std::string raw;
  std::string shown;
};

TEST(DecodeTitle, Utf8IsMappedAndAnythingElseIsTakenAsTheCodePage) {
  // The last five rows are not valid UTF-8, so their bytes must return unchanged. C0 AF is a slash
  // in two bytes, ED A0 80 would be U+D800 and F4 90 80 80 would be U+110000.
  const Case cases[] = {
      {"plain ASCII", "Abbey Road", "Abbey Road"},
      {"accents", "Mot\xC3\xB6rhead \xC3\x87\xC3\xA0", "Mot\x94rhead \x80\x85"},
      {"greek and symbols", "\xCE\xB1\xC3\x9F \xC2\xB1\xE2\x88\x9E", "\xE0\xE1 \xF1\xEC"},
      {"no-break space",
       "a\xC2\xA0"
       "b",
       "a\xFF"
       "b"},
      {"nothing near in the code page", "\xE6\x97\xA5\xF0\x9F\x8E\xB5!",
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

// What the code page lacks shows as its nearest character there.
TEST(DecodeTitle, CharactersOutsideTheCodePageShowAsTheirNearest) {
  // Literals are split where a hex digit follows an escape, because \xB6f would be read as one
  // number.
  const Case cases[] = {
      {"accent the code page lacks",
       "\xC3\x93l\xC3\xB6"
       "f",
       "Ol\x94"
       "f"},
      {"Latin Extended-A",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xC5\xA0koda \xC4\x8C"
       "e\xC5\xA1ky",
       "L\xA2"
       "dz Skoda Cesky"},
      {"double acute becomes the umlaut", "Erd\xC5\x91s \xC5\xB0r", "Erd\x94s \x9Ar"},
      {"ligatures and thorn spelt out", "\xC5\x92uvre \xC3\x9E\xC3\xB3r", "OEuvre Th\xA2r"},
      {"en and em dashes",
       "A \xE2\x80\x93 B\xE2\x80\x94"
       "C",
       "A - B-C"},
      {"curly quotes",
       "\xE2\x80\x98"
       "a\xE2\x80\x99 \xE2\x80\x9C"
       "b\xE2\x80\x9D \xE2\x80\x9E"
       "c",
       "'a' \"b\" \"c"},
      {"ellipsis and bullet", "Wait\xE2\x80\xA6 \xE2\x80\xA2", "Wait... \xF9"},
      {"sharp s, which the code page has",
       "Stra\xC3\x9F"
       "e",
       "Stra\xE1"
       "e"},
      {"characters the code page has", "\xC3\x89t\xC3\xA9 \xC3\x85\xC3\xA6 \xC2\xBD", "\x90t\x82 \x8F\x91 \xAB"},
      {"marks that show nothing",
       "\xEF\xBB\xBF"
       "a\xC2\xAD"
       "b\xE2\x80\x8B"
       "c\xE2\x80\x8F",
       "abc"},
      {"decomposed accent", "O\xCC\x81la", "Ola"},
      {"odd spaces",
       "a\xE2\x80\x83"
       "b\xE2\x80\xAF"
       "c",
       "a b\xFF"
       "c"},
      {"CJK",
       "\xE6\x97\xA5"
       "a",
       "?a"},
      {"no nearest in Latin-1", "\xC2\xA7 \xC2\xA4", "? ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTitle(c.raw), c.shown) << c.name;
}

// The limit applies to the output: 100 input characters become 300 dots, of which 255 stay.
TEST(DecodeTitle, SpeltOutCharactersCountAfterDecoding) {
  std::string raw;
  for (int i = 0; i < 100; ++i) raw += "\xE2\x80\xA6";  // 100 ellipses, 300 dots
  EXPECT_EQ(DecodeTitle(raw), std::string(255, '.'));
}

TEST(DecodeTitle, LengthCountsCharactersAfterDecoding) {
  std::string raw;
  // Counting bytes would cut this input at 255, in the middle of the text; counting characters
  // keeps all 200.
  for (int i = 0; i < 200; ++i) raw += "\xC3\xA9";  // 400 bytes, 200 characters
  EXPECT_EQ(DecodeTitle(raw), std::string(200, '\x82'));
  raw += std::string(100, 'x');
  EXPECT_EQ(DecodeTitle(raw).size(), 255U);
}

TEST(DecodeTitle, ACutLineDropsOnlyItsBrokenTail) {
  // The flag lets an unfinished last sequence be dropped, so what precedes it still converts as
  // UTF-8.
  EXPECT_EQ(DecodeTitle("Caf\xC3", true), "Caf");
  EXPECT_EQ(DecodeTitle("\xE2\x94", true), "");
  EXPECT_EQ(DecodeTitle("\xC3\xA9\xC3", true), "\x82");
  // Broken inside, not at the end: still not UTF-8.
  EXPECT_EQ(DecodeTitle("\xC3(\xC3\xA9", true), "\xC3(\xC3\xA9");
}

}  // namespace
}  // namespace kestrel::config
