// Random setting values against a reading of the documented number syntax.
#include <gtest/gtest.h>

#include "config/config_file.h"
#include "fuzz/fuzz_support.h"

namespace kestrel::fuzz {
namespace {

// Pieces that sit near the edges of the syntax and of the range.
const std::vector<std::string> kPieces = {
    " ",     "  ",    "+",     "-",      "$",     "0",     "7",     "9",      "a",      "F",     "g",
    "x",     "\t",    "=",     "\r",     "00000", "32767", "32768", "-32768", "-32769", "$7FFF", "$7fff",
    "$8000", "$FFFF", "65535", "100000", "1e3",   "0x10",  "$",     "--",     "+-",     "$-1",   "99999999999999999999",
};

// Half the time the shape of a number (spaces, sign, "$", a digit run) with
// now and then a piece out of place; otherwise a soup of pieces and bytes.
std::string RandomText(Random& random) {
  std::string text;
  if (random.OneIn(2)) {
    text.append(random.Below(3), ' ');
    if (random.OneIn(3)) text.push_back(random.OneIn(2) ? '-' : '+');
    const bool hex = random.OneIn(3);
    if (hex) text.push_back('$');
    const std::string_view digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
    const std::size_t length = random.Below(8);
    for (std::size_t i = 0; i < length; ++i) text.push_back(digits[random.Below(digits.size())]);
    if (random.OneIn(4)) text.insert(random.Below(text.size() + 1), random.Pick(kPieces));
    return text;
  }
  const std::size_t parts = random.Below(6);
  for (std::size_t i = 0; i < parts; ++i) {
    if (random.OneIn(5)) {
      text.push_back(random.Byte());
    } else {
      text += random.Pick(kPieces);
    }
  }
  return text;
}

TEST(SettingNumberFuzz, AgreesWithTheDocumentedSyntax) {
  Random random(0x5e771);
  int valid = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string text = RandomText(random);
    const auto expected = ReferenceSettingNumber(text);
    ASSERT_EQ(config::ParseSettingNumber(text), expected) << '"' << text << '"';
    if (expected) ++valid;
  }
  // The pieces must reach both answers often, or the comparison says little.
  EXPECT_GT(valid, 40000);
  EXPECT_LT(valid, 160000);
}

}  // namespace
}  // namespace kestrel::fuzz
