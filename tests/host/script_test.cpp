/*
 * Checks how a text script of timed host actions becomes a list of events, and how bad input is
 * reported. Each action line holds a time in milliseconds, an action word and its arguments; the
 * parser returns the actions in file order, each with its time, event and line number. Times may
 * repeat but not go back. The first bad line ends the parse with a ScriptError whose text starts
 * with the script's name and the line. LoadScript does the same from a file and names the path
 * when it cannot read it.
 */
#include "platform/host/presenter/script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  // Buttons are bits: left 1, right 2, middle 4. A key is the list of codes the program reads: esc
  // and the number 27 give the same single code, while alt+r gives 0 and then the scan code 19.
  // File names run to the end of the line, so their spaces stay, but the carriage return of the
  // first action does not spoil its number.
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
  // Must stop the test on a mismatch, since the loop indexes actions by the size of want.
  ASSERT_EQ(actions.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(actions[i].time_ms, want[i].first) << i;
    EXPECT_EQ(actions[i].event, want[i].second) << i;
  }
  EXPECT_EQ(actions.front().line, 3);
  EXPECT_EQ(actions.back().line, 15);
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
           // Action words are case-sensitive: Move is refused where move on the line before it is
           // accepted.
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
       }) {
    try {
      ParseScript(c.text, "s");
      // Reached only when nothing was thrown; without it an accepted bad line would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScriptError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(message.rfind(c.where, 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

TEST(LoadScript, NamesTheFileThatCannotBeRead) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "script_load";
  std::filesystem::create_directories(dir);
  // The directory itself is the second case: on Linux a stream can open one and fail only at the
  // read, so checking the open alone is not enough.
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
  // LoadScript opens the file.
  std::ofstream(good) << "5 key a\n";
  EXPECT_EQ(LoadScript(good.string()).size(), 1u);
}

}  // namespace
}  // namespace kestrel::platform
