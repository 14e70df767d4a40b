/*
 * Host options are checked at two points: where they are read from the environment and where a
 * host is built from them. The parsing tests hand HostOptionsFromEnvironment a lookup over a fixed
 * map, so the process environment plays no part, while the window test goes through CreateHost and
 * has to change real variables. In both, a setting that cannot be used must surface as a
 * std::runtime_error whose text says what was wrong.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "presenter/host_fixture.h"

namespace kestrel::platform {
namespace {

// The returned lambda owns the map, so the lookup outlives the argument it was built from.
// std::less<> lets find take the string_view without building a string, and an absent name gives
// nullopt, which leaves the option at its default.
EnvironmentLookup From(std::map<std::string, std::string, std::less<>> env) {
  return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(HostOptionsFromEnvironment, ReadsVideoScriptAndScale) {
  const HostOptions defaults = HostOptionsFromEnvironment(From({}));
  EXPECT_EQ(defaults.video, HostOptions::Video::kWindow);
  EXPECT_FALSE(defaults.script_path.has_value());
  // Zero stands for a scale nobody set; the environment cannot ask for it, since KESTREL_SCALE=0
  // is refused below.
  EXPECT_EQ(defaults.scale, 0);
  EXPECT_EQ(defaults.frame, HostOptions::Frame::kPanel);
  EXPECT_FALSE(WantsVirtualClock(defaults));

  const HostOptions set = HostOptionsFromEnvironment(
      From({{"KESTREL_VIDEO", "headless"}, {"KESTREL_SCRIPT", "/tmp/run.txt"}, {"KESTREL_SCALE", "3"}}));
  EXPECT_EQ(set.video, HostOptions::Video::kHeadless);
  EXPECT_EQ(set.script_path, "/tmp/run.txt");
  EXPECT_EQ(set.scale, 3);
  EXPECT_EQ(HostOptionsFromEnvironment(From({{"KESTREL_FRAME", "screen"}})).frame, HostOptions::Frame::kScreen);
  EXPECT_EQ(HostOptionsFromEnvironment(From({{"KESTREL_FRAME", "panel"}})).frame, HostOptions::Frame::kPanel);
  EXPECT_TRUE(WantsVirtualClock(set));
  EXPECT_FALSE(WantsVirtualClock(HostOptionsFromEnvironment(From({{"KESTREL_VIDEO", "headless"}}))))
      << "a headless run without a script keeps real time";
}

TEST(HostOptionsFromEnvironment, RefusesValuesItCannotUse) {
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{{"KESTREL_VIDEO", "Window"},
                                                                                    {"KESTREL_FRAME", "Screen"},
                                                                                    {"KESTREL_SCALE", "0"},
                                                                                    {"KESTREL_SCALE", "9"},
                                                                                    {"KESTREL_SCALE", "2x"}}) {
    try {
      HostOptionsFromEnvironment(From({{name, value}}));
      ADD_FAILURE() << name << "=" << value;
    } catch (const std::runtime_error& e) {
      // The text must contain the variable's name, so that a user with several of them set knows
      // which to correct.
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(CreateHost, AWindowThatCannotOpenIsAClearError) {
  const char* old_display = std::getenv("DISPLAY");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string saved = old_display ? old_display : "";
  ::setenv("DISPLAY", ":98765", 1);  // no such server
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  testing_support::HostRig rig;
  HostOptions options;
  options.video = HostOptions::Video::kWindow;
  try {
    CreateHost(options, rig.clock, rig.vga, rig.mouse, rig.keyboard, nullptr);
    ADD_FAILURE() << "a window opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open the window"), std::string::npos) << e.what();
  }
  if (old_display) {
    ::setenv("DISPLAY", saved.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace
}  // namespace kestrel::platform
