/*
 * Checks the two halves of keyboard input: a buffer that gives codes back in the order they were
 * pushed, and a parser that turns key names into such codes. Both rest on one convention: a plain
 * key is a single code, while an extended key is a zero followed by a second code. The parser's
 * accepted names run through one parameterized test, its refused names through a plain loop.
 */
#include "platform/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel::platform {
namespace {

TEST(Keyboard, GivesCodesInOrderWithExtendedKeysAsTwoReads) {
  Keyboard keyboard;
  EXPECT_FALSE(keyboard.HasKey());
  // This 0 is also what the first read of an extended key gives, so a caller has to ask HasKey to
  // tell the two apart.
  EXPECT_EQ(keyboard.Read(), 0);  // empty buffer
  keyboard.Push('a');
  // One push costs two reads: three keys go in here and four numbers come out, with 0 and 19
  // standing for this one.
  keyboard.PushExtended(scan::kAltR);
  keyboard.Push(27);
  std::string codes;
  while (keyboard.HasKey()) codes += std::to_string(keyboard.Read()) + " ";
  EXPECT_EQ(codes, "97 0 19 27 ");
}

struct NameCase {
  const char* name;
  int first;
  int second;  // -1: a plain key
};

class ParseKeyNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ParseKeyNameTest, GivesTheDosCodes) {
  const NameCase& c = GetParam();
  const auto codes = ParseKeyName(c.name);
  ASSERT_TRUE(codes.has_value()) << c.name;
  EXPECT_EQ(codes->first, c.first) << c.name;
  if (c.second < 0) {
    EXPECT_FALSE(codes->second.has_value()) << c.name;
  } else {
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(codes->second.has_value()) << c.name;
    EXPECT_EQ(*codes->second, c.second) << c.name;
  }
}

// Names ignore case, but a lone character keeps it: "a" is 97 and "A" is 65. Length decides how
// digits are read: "5" is the character 53, while "27" is code 27 and "00" is code 0.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseKeyNameTest,
    testing::Values(NameCase{"esc", 27, -1}, NameCase{"ESC", 27, -1}, NameCase{"enter", 13, -1},
                    NameCase{"backspace", 8, -1}, NameCase{"tab", 9, -1}, NameCase{"space", 32, -1},
                    NameCase{"alt+r", 0, 19}, NameCase{"Alt+R", 0, 19}, NameCase{"alt+q", 0, 16},
                    NameCase{"alt+p", 0, 25}, NameCase{"alt+a", 0, 30}, NameCase{"alt+l", 0, 38},
                    NameCase{"alt+z", 0, 44}, NameCase{"alt+m", 0, 50}, NameCase{"alt+1", 0, 120},
                    NameCase{"alt+0", 0, 129}, NameCase{"f1", 0, 59}, NameCase{"f10", 0, 68},
                    NameCase{"shift+f1", 0, 84}, NameCase{"ctrl+f10", 0, 103}, NameCase{"alt+f4", 0, 107},
                    NameCase{"up", 0, 72}, NameCase{"down", 0, 80}, NameCase{"left", 0, 75}, NameCase{"right", 0, 77},
                    NameCase{"home", 0, 71}, NameCase{"end", 0, 79}, NameCase{"pgup", 0, 73}, NameCase{"pgdn", 0, 81},
                    NameCase{"ins", 0, 82}, NameCase{"del", 0, 83}, NameCase{"shift+tab", 0, 15},
                    NameCase{"ctrl+c", 3, -1},
                    // A single character is itself, case kept; longer numbers are codes.
                    NameCase{"a", 97, -1}, NameCase{"A", 65, -1}, NameCase{"5", 53, -1}, NameCase{"+", 43, -1},
                    NameCase{"27", 27, -1}, NameCase{"255", 255, -1}, NameCase{"00", 0, -1}, NameCase{"0x1b", 27, -1}));

// "256" and "0x100" are one past the largest code, 255, and "12a" shows that a number must be
// digits to its end.
TEST(ParseKeyName, RejectsWhatNamesNoKey) {
  for (const char* bad : {"", "escc", "f0", "f11", "f12", "alt+", "alt+!", "alt+rr", "ctrl+1", "meta+a", "256", "-1",
                          "0x", "0x100", "12a"}) {
    EXPECT_FALSE(ParseKeyName(bad).has_value()) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace kestrel::platform
