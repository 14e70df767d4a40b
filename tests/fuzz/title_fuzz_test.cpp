// Random bytes through DecodeTitle, checked against the C library's iconv:
// text it takes as UTF-8 comes out in the PC code page, character by
// character (what the code page lacks as that character alone comes out);
// anything else comes out as it went in.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/iconv_converter.h"

namespace kestrel::fuzz {
namespace {

// Lead bytes, continuations and whole characters of every length, valid or
// not, so that both answers come up often.
std::string RandomTitle(Random& random) {
  static const std::vector<std::string> kPieces = {"a",
                                                   "Z",
                                                   " ",
                                                   "=",
                                                   "\"",
                                                   "\x7f",
                                                   "\x00",
                                                   "\xc3\xa9",
                                                   "\xc3",
                                                   "\xa9",
                                                   "\xe2\x80\x94",
                                                   "\xe2\x82\xac",
                                                   "\xe2\x96\x91",
                                                   "\xe2\x80",
                                                   "\xf0\x9f\x8e\xb5",
                                                   "\xf0\x9f",
                                                   "\xc0\xaf",
                                                   "\xed\xa0\x80",
                                                   "\xf4\x90\x80\x80",
                                                   "\xff",
                                                   "\xce\xb1",
                                                   "\xc2\xa0",
                                                   "\xef\xbb\xbf",
                                                   "\x80",
                                                   "\xc3\x93",
                                                   "\xc5\x92",
                                                   "\xe2\x80\x93",
                                                   "\xe2\x80\x9c",
                                                   "\xe2\x80\xa6",
                                                   "\xcc\x81",
                                                   "\xe2\x80\x8b"};
  std::string title;
  const std::size_t parts = random.OneIn(10) ? random.Between(100, 300) : random.Below(12);
  for (std::size_t i = 0; i < parts; ++i) {
    if (random.OneIn(6)) {
      title.push_back(random.Byte());
    } else {
      const std::string& piece = random.Pick(kPieces);
      title += piece.empty() ? std::string(1, '\0') : piece;
    }
  }
  return title;
}

std::string Utf32Bytes(char32_t c) { return std::string(reinterpret_cast<const char*>(&c), sizeof c); }

// Valid UTF-8 text shown character by character: the code page byte where
// it has one, else what that character alone decodes to.
std::string ToCodePage(Iconv& to437, Iconv& to_utf8, const std::u32string& code_points) {
  std::string out;
  for (const char32_t c : code_points) {
    const auto byte = to437.Convert(Utf32Bytes(c));
    if (byte && byte->size() == 1) {
      out += *byte;
    } else {
      const auto alone = to_utf8.Convert(Utf32Bytes(c));
      out += alone ? config::DecodeTitle(*alone) : "<no UTF-8>";
    }
  }
  return out;
}

std::u32string FromUtf32(const std::string& bytes) {
  std::u32string s(bytes.size() / 4, U'\0');
  std::memcpy(s.data(), bytes.data(), s.size() * 4);
  return s;
}

// True when `tail` is the start of some valid UTF-8 character, cut short:
// the byte ranges of RFC 3629's table, no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsCutCharacter(std::string_view tail) {
  if (tail.empty()) return false;
  const auto lead = static_cast<unsigned char>(tail[0]);
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return false;
  }
  if (tail.size() >= length) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    const auto c = static_cast<unsigned char>(tail[i]);
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    if (c < low || c > high) return false;
  }
  return true;
}

TEST(TitleFuzz, DecodesWhatIsUtf8AndKeepsWhatIsNot) {
  Iconv utf8("UTF-32LE", "UTF-8");
  Iconv to437("CP437", "UTF-32LE");
  Iconv to_utf8("UTF-8", "UTF-32LE");
  ASSERT_TRUE(utf8.ok() && to437.ok() && to_utf8.ok());
  Random random(0x717e);
  int decoded = 0;
  int kept = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string raw = RandomTitle(random);
    SCOPED_TRACE(::testing::PrintToString(raw));
    const std::string plain = config::DecodeTitle(raw);
    const std::string cut = config::DecodeTitle(raw, true);
    EXPECT_LE(plain.size(), std::min(raw.size(), kMaxText));
    EXPECT_LE(cut.size(), std::min(raw.size(), kMaxText));

    std::size_t done = 0;
    const auto utf32 = utf8.Convert(raw, &done);
    if (utf32) {
      EXPECT_EQ(plain, CutText(ToCodePage(to437, to_utf8, FromUtf32(*utf32))));
      EXPECT_EQ(cut, plain);
      ++decoded;
    } else {
      EXPECT_EQ(plain, CutText(raw));
      if (IsCutCharacter(std::string_view(raw).substr(done))) {
        // A line cut at its length limit loses only the broken-off character.
        const auto head = utf8.Convert(std::string_view(raw).substr(0, done));
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(cut, CutText(ToCodePage(to437, to_utf8, FromUtf32(*head))));
      } else {
        EXPECT_EQ(cut, CutText(raw));
      }
      ++kept;
    }
  }
  EXPECT_GT(decoded, 2000);
  EXPECT_GT(kept, 2000);
}

// A second opinion on the nearest characters: glibc's transliteration in its
// C.UTF-8 locale (in the plain C locale it gives "?" for every accented
// letter, so the player cannot lean on it). Wherever it gives one character
// other than "?", ours is the same, but for the few chosen otherwise.
TEST(TitleFuzz, NearestCharactersAgreeWithGlibcTransliteration) {
  const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8_locale == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no C.UTF-8 locale";
  const locale_t previous = uselocale(utf8_locale);
  {
    Iconv translit("CP437//TRANSLIT", "UTF-32LE");
    Iconv to437("CP437", "UTF-32LE");
    Iconv to_utf8("UTF-8", "UTF-32LE");
    ASSERT_TRUE(translit.ok() && to437.ok() && to_utf8.ok());
    // A soft hyphen shows only where a line breaks, and a title never does;
    // kra looks like k, not q; the double acute keeps its umlaut; a bullet is
    // the code page's bullet, not a letter o.
    const std::u32string chosen_otherwise = U"\u00AD\u0138\u0150\u0151\u0170\u0171\u2022";
    int compared = 0;
    for (const auto& [first, last] : {std::pair{0xA0U, 0x17FU}, std::pair{0x2000U, 0x206FU}}) {
      for (char32_t c = first; c <= last; ++c) {
        if (to437.Convert(Utf32Bytes(c))) continue;  // the code page has it
        const auto theirs = translit.Convert(Utf32Bytes(c));
        if (!theirs || theirs->size() != 1 || *theirs == "?") continue;
        const auto utf8 = to_utf8.Convert(Utf32Bytes(c));
        ASSERT_TRUE(utf8.has_value());
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
        if (chosen_otherwise.find(c) != std::u32string::npos) {
          EXPECT_NE(config::DecodeTitle(*utf8), *theirs);
        } else {
          EXPECT_EQ(config::DecodeTitle(*utf8), *theirs);
          ++compared;
        }
      }
    }
    EXPECT_GT(compared, 150);
  }
  uselocale(previous);
  freelocale(utf8_locale);
}

// A line cut at the limit may end in the first bytes of a character; bytes
// that begin no UTF-8 character at all are code page text, and stay.
TEST(TitleFuzz, ACutLineKeepsALastByteThatBeginsNoCharacter) {
  const std::string ascii(253, 'a');
  struct Case {
    const char* tail;
    bool dropped;
  };
  for (const Case& c : {Case{"\xe2\x80", true}, Case{"\xf0\x9f", true}, Case{"\xc3", true}, Case{"\xc0", false},
                        Case{"\xc1", false}, Case{"\xf5", false}, Case{"\xf8", false}, Case{"\xe0\x80", false},
                        Case{"\xed\xa0", false}, Case{"\xf4\x90", false}}) {
    const std::string raw = ascii + c.tail;
    SCOPED_TRACE(::testing::PrintToString(std::string(c.tail)));
    EXPECT_EQ(config::DecodeTitle(raw, true), c.dropped ? ascii : CutText(raw));
  }
}

}  // namespace
}  // namespace kestrel::fuzz
