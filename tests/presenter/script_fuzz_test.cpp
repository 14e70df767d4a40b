// Random scripts through ParseScript and the timeline: a script either parses
// or stops with a ScriptError that names one of its lines; a parsed one keeps
// its lines in order, and the timeline fires every action once, in order,
// never before its time, and those after the panel line never before the
// panel plus their time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/presenter/script.h"

namespace kestrel::platform {
namespace {

// Lines are put together from words the parser knows, mixed with wrong ones, so that many scripts
// get past the first check and many still fail somewhere.
std::string RandomScript(fuzz::Random& random) {
  // The list includes a number too large for 64 bits, a sign, an exponent and stray white space.
  // "panel" stands in it twice, which doubles its chance of being picked.
  static const std::vector<std::string> words = {"0",    "5",      "100",   "250",         "99999999999999999999",
                                                 "-1",   "1e3",    "move",  "down",        "up",
                                                 "left", "right",  "key",   "esc",         "alt+r",
                                                 "27",   "snap",   "a.png", "drive-eject", "insert",
                                                 "demo", "quit",   "panel", "#",           " ",
                                                 "\t",   "\r",     "",      "x",           "300",
                                                 "400",  "middle", "panel"};
  std::string text;
  const int lines = random.Between(0, 12);
  for (int l = 0; l < lines; ++l) {
    const int count = random.Between(0, 5);
    for (int w = 0; w < count; ++w) {
      if (w > 0) text += random.OneIn(4) ? "\t" : " ";
      text += random.OneIn(20) ? random.Bytes(random.Below(4)) : random.Pick(words);
    }
    text += '\n';
  }
  return text;
}

TEST(ScriptFuzz, ParsesOrNamesALineAndTheTimelineFiresAllInOrder) {
  // A fixed seed repeats the same scripts on every run, so a failure can be reproduced.
  fuzz::Random random(20261224);
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomScript(random);
    // Counted from the text, since random bytes may add newlines of their own. The extra one is
    // for the stretch after the last newline, so an empty script has one line.
    const int line_count = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::vector<ScriptAction> actions;
    try {
      actions = ParseScript(text, "f");
    } catch (const ScriptError& e) {
      const std::string message = e.what();
      ASSERT_EQ(message.rfind("f:", 0), 0u) << message;
      // Skips "f:" and reads up to the next non-digit: "f:3: ..." gives 3. Without a number stoi
      // throws, which fails the test as well.
      const int line = std::stoi(message.substr(2));
      ASSERT_GE(line, 1) << message;
      ASSERT_LE(line, line_count) << message;
      continue;
    }
    ++parsed;
    for (std::size_t i = 1; i < actions.size(); ++i) {
      ASSERT_LT(actions[i - 1].line, actions[i].line);
      // False sorts before true, so once one action counts from the panel, those after it must
      // too.
      ASSERT_LE(actions[i - 1].after_panel, actions[i].after_panel);
      // Times start afresh at the panel line, so they are comparable only between actions on the
      // same side of it.
      if (actions[i - 1].after_panel == actions[i].after_panel) {
        ASSERT_LE(actions[i - 1].time_ms, actions[i].time_ms);
      }
    }

    const std::int64_t panel_ms = random.Between(0, 3000);
    ScriptTimeline timeline(actions, "f", [](const std::string&) {});
    std::deque<HostEvent> due;
    std::vector<std::int64_t> fired_at;
    // The word list's largest time is 400, so with the panel at 3000 the last action is due by
    // 3400; the second 400 leaves room for steps of up to 50.
    for (std::int64_t t = 0; t <= 3000 + 2 * 400 && !timeline.done(); t += random.Between(1, 50)) {
      timeline.TakeDue(t, t >= panel_ms, due);
      while (fired_at.size() < due.size()) fired_at.push_back(t);
    }
    ASSERT_TRUE(timeline.done()) << text;
    // Equal sizes, together with the match by index below, rule out an action that was lost or
    // fired twice.
    ASSERT_EQ(due.size(), actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
      ASSERT_EQ(due[i], actions[i].event) << i;
      // With the panel at 700, an action at 100 after it may fire from 800 on. Firing later is
      // allowed, as time moves in steps.
      const std::int64_t earliest = actions[i].after_panel ? panel_ms + actions[i].time_ms : actions[i].time_ms;
      ASSERT_GE(fired_at[i], earliest) << i << "\n" << text;
    }
  }
  // Rejected scripts skip the timeline checks, so too few valid ones would leave the test passing
  // while it proves little.
  EXPECT_GT(parsed, 1000) << "the generator should make many valid scripts";
}

}  // namespace
}  // namespace kestrel::platform
