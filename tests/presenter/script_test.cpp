/*
 * Exercises the script parser, the timeline that releases parsed actions as time passes, and the
 * loader that reads a script from disk. Text becomes a list of actions, each with a time, an
 * event, its source line and a mark for being after the panel line. The timeline takes that list
 * with a warning callback, and each TakeDue call appends the events now due to a queue the caller
 * owns. Bad input is expected as a ScriptError, whose text starts with the script's name and line
 * when parsing fails.
 */
#include "platform/presenter/script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrel::platform {
namespace {

TEST(ParseScript, ReadsEveryActionWithItsTimeAndLine) {
  const auto actions = ParseScript(
      "# a comment\n"
      "\n"
      "0 move 30 164\r\n"
      "  100   down left\n"
      "100 up left\n"
      "150 down right\n"
      "160 up middle\n"
      "200 key esc\n"
      "200 key alt+r\n"
      "210 key 27\n"
      "300 snap out dir/panel.png\n"
      "400 drive-eject\n"
      "500 insert /tmp/my disc.cue\n"
      "550 insert demo\n"
      "600 quit",  // no line end after the last line
      "s.txt");
  // Buttons are single bits, 1 left, 2 right and 4 middle, with true for down. "esc" and "27" give
  // the same key event, while alt+r gives a 0 followed by 19. Spaces inside a file name are kept.
  const std::vector<std::pair<std::int64_t, HostEvent>> want = {
      {0, MoveEvent{30, 164}},
      {100, ButtonEvent{1, true}},
      {100, ButtonEvent{1, false}},
      {150, ButtonEvent{2, true}},
      {160, ButtonEvent{4, false}},
      {200, KeyEvent{{27, {}}}},
      {200, KeyEvent{{0, 19}}},
      {210, KeyEvent{{27, {}}}},
      {300, SnapEvent{"out dir/panel.png"}},
      {400, EjectEvent{}},
      {500, InsertEvent{"/tmp/my disc.cue", false}},
      {550, InsertEvent{"demo", false}},
      {600, QuitEvent{}},
  };
  // A fatal check, since the loop below indexes actions by the size of want.
  ASSERT_EQ(actions.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(actions[i].time_ms, want[i].first) << i;
    EXPECT_EQ(actions[i].event, want[i].second) << i;
  }
  EXPECT_EQ(actions.front().line, 3);
  EXPECT_EQ(actions.back().line, 15);
}

TEST(ParseScript, ADayIsTheLongestTime) {
  // 24 * 60 * 60 * 1000 = 86400000 is itself accepted; the table of bad lines below has 86400001
  // rejected.
  const auto actions = ParseScript("86400000 quit", "s");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].time_ms, 86400000);
}

TEST(ParseScript, EmptyAndCommentOnlyScriptsHaveNoActions) {
  EXPECT_TRUE(ParseScript("", "s").empty());
  EXPECT_TRUE(ParseScript("# nothing\n\n   \n", "s").empty());
}

struct BadLine {
  const char* text;
  const char* where;  // "name:line:"
  const char* says;
};

TEST(ParseScript, BadLinesStopWithTheLineAndTheReason) {
  for (const BadLine& c : {
           // Action names are case-sensitive. Equal times are fine, as the first test shows, but a
           // smaller one is an error. 9223372036854775807 still fits in 64 bits and so gets the
           // range message, while 99999999999999999999 does not fit and is reported as no valid
           // time.
           BadLine{"100 jump", "s:1:", "unknown action 'jump'"},
           BadLine{"# ok\n100 move 1 2\n100 Move 1 2", "s:3:", "unknown action 'Move'"},
           BadLine{"move 1 2", "s:1:", "time in ms"},
           BadLine{"-5 quit", "s:1:", "time in ms"},
           BadLine{"1.5 quit", "s:1:", "time in ms"},
           BadLine{"100", "s:1:", "no action"},
           BadLine{"100 move 1", "s:1:", "move X Y"},
           BadLine{"100 move 1 2 3", "s:1:", "move X Y"},
           BadLine{"100 move a b", "s:1:", "move X Y"},
           BadLine{"100 down", "s:1:", "left, right or middle"},
           BadLine{"100 up sideways", "s:1:", "left, right or middle"},
           BadLine{"100 key", "s:1:", "one key name"},
           BadLine{"100 key esc enter", "s:1:", "one key name"},
           BadLine{"100 key nosuchkey", "s:1:", "unknown key 'nosuchkey'"},
           BadLine{"100 snap", "s:1:", "file name"},
           BadLine{"100 insert", "s:1:", "image path or demo"},
           BadLine{"100 quit now", "s:1:", "no arguments"},
           BadLine{"100 drive-eject 1", "s:1:", "no arguments"},
           BadLine{"200 quit\n100 quit", "s:2:", "before the previous"},
           BadLine{"100 quit\n9223372036854775807 quit", "s:2:", "past the longest a script runs"},
           BadLine{"panel\n86400001 quit", "s:2:", "past the longest a script runs"},
           BadLine{"99999999999999999999 quit", "s:1:", "time in ms"},
       }) {
    try {
      ParseScript(c.text, "s");
      // Reached only if nothing was thrown; it is not fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScriptError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.where, 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

TEST(ParseScript, APanelLineMarksTheActionsAfterItAndRestartsTheTimes) {
  const auto actions = ParseScript("100 snap console.png\n  panel  \n0 move 34 190\n50 down left\n", "s");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_FALSE(actions[0].after_panel);
  EXPECT_TRUE(actions[1].after_panel);
  EXPECT_EQ(actions[1].time_ms, 0);
  EXPECT_EQ(actions[1].line, 3);
  EXPECT_TRUE(actions[2].after_panel);

  for (const BadLine& c :
       {BadLine{"panel\npanel", "s:2:", "one panel line"}, BadLine{"panel now", "s:1:", "stands alone"},
        BadLine{"100 panel", "s:1:", "unknown action 'panel'"},
        BadLine{"panel\n20 quit\n10 quit", "s:3:", "before the previous"}}) {
    try {
      ParseScript(c.text, "s");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Runs a timeline in 10 ms steps with the panel shown from `panel_ms` on;
// gives when each action fired and what was reported.
struct Fired {
  std::vector<std::int64_t> at_ms;
  std::vector<std::string> warnings;
};
Fired RunTimeline(const std::string& script, std::int64_t panel_ms, std::int64_t until_ms = 5000) {
  Fired fired;
  ScriptTimeline timeline(ParseScript(script, "s.txt"), "s.txt",
                          [&](const std::string& message) { fired.warnings.push_back(message); });
  std::deque<HostEvent> due;
  for (std::int64_t t = 0; t <= until_ms; t += 10) {
    // The queue is never emptied here, so whatever it holds beyond at_ms.size() came from this
    // call and is stamped t. Two events released in one step give the same time twice.
    timeline.TakeDue(t, t >= panel_ms, due);
    while (fired.at_ms.size() < due.size()) fired.at_ms.push_back(t);
  }
  // Holds only if until_ms lies past the last action, counted from panel_ms for those after the
  // panel line: 3000 + 600 fits in the default 5000.
  EXPECT_TRUE(timeline.done());
  EXPECT_EQ(timeline.next_due_ms(), std::nullopt);
  return fired;
}

TEST(ScriptTimeline, TimesAfterThePanelLineCountFromThePanel) {
  struct Case {
    std::int64_t panel_ms;
    std::vector<std::int64_t> at_ms;
  };
  // A snap on the console, then a click 500 ms after the panel, wherever it comes.
  for (const Case& c : {Case{2100, {100, 2600, 2700}}, Case{3000, {100, 3500, 3600}}, Case{0, {100, 500, 600}}}) {
    // With the panel at 2100 the click is due at 2100 + 500 = 2600. With the panel at 0 it is due
    // at 500, because the count starts at the panel and not at the snap fired at 100.
    const Fired fired = RunTimeline("100 snap console.png\npanel\n500 down left\n600 up left\n", c.panel_ms);
    EXPECT_EQ(fired.at_ms, c.at_ms) << c.panel_ms;
    EXPECT_TRUE(fired.warnings.empty());
  }
}

TEST(ScriptTimeline, ActionsFireInScriptOrderAcrossThePanelLine) {
  // The console action is due after the panel came up: what follows the panel line waits for it.
  EXPECT_EQ(RunTimeline("3000 snap late.png\npanel\n0 key esc\n", 1000).at_ms, (std::vector<std::int64_t>{3000, 3000}));
}

TEST(ScriptTimeline, APanelActionBeforeThePanelIsReportedWithItsLine) {
  const Fired fired =
      RunTimeline("# the README's old example\n500 move 34 190\n600 snap a.png\n700 key esc\n3000 down left\n", 2100);
  // The move at 500 and the key at 700 come before the panel at 2100 and are reported. The snap at
  // 600 is not, as it needs no panel, nor is the click at 3000.
  ASSERT_EQ(fired.warnings.size(), 2u);
  EXPECT_EQ(fired.warnings[0].rfind("s.txt:2: ", 0), 0u) << fired.warnings[0];
  EXPECT_NE(fired.warnings[0].find("before the panel is shown"), std::string::npos) << fired.warnings[0];
  EXPECT_EQ(fired.warnings[1].rfind("s.txt:4: ", 0), 0u) << fired.warnings[1];
}

TEST(ScriptTimeline, WaitsForThePanelAndKnowsWhenTheNextActionIsDue) {
  ScriptTimeline timeline(ParseScript("100 key a\npanel\n250 key b\n", "s"), "s", [](const std::string&) {});
  std::deque<HostEvent> due;
  EXPECT_EQ(timeline.next_due_ms(), 100);
  timeline.TakeDue(100, false, due);
  EXPECT_EQ(due.size(), 1u);
  EXPECT_EQ(timeline.last_due_ms(), 100);
  EXPECT_EQ(timeline.next_due_ms(), std::nullopt) << "waits for the panel";
  // The first call that sees the panel sets the base for later times: 1000 + 250 = 1250.
  timeline.TakeDue(1000, true, due);
  EXPECT_EQ(timeline.next_due_ms(), 1250);
  EXPECT_FALSE(timeline.done());
  timeline.TakeDue(1250, true, due);
  EXPECT_EQ(due.size(), 2u);
  EXPECT_TRUE(timeline.done());
  // Given on the run's clock, not as the 250 written in the script.
  EXPECT_EQ(timeline.last_due_ms(), 1250);
}

TEST(LoadScript, NamesTheFileThatCannotBeRead) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "script_load";
  std::filesystem::create_directories(dir);
  // The directory is the second case because on Linux opening one for reading can succeed, with
  // only the read failing.
  for (const auto& path : {dir / "missing.txt", dir}) {
    try {
      LoadScript(path.string());
      ADD_FAILURE() << "read " << path;
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
  const auto good = dir / "good.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // LoadScript reads it.
  std::ofstream(good) << "5 key a\n";
  EXPECT_EQ(LoadScript(good.string()).size(), 1u);
}

}  // namespace
}  // namespace kestrel::platform
