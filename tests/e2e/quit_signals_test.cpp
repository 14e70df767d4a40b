// Ending the built player from outside, in a real window under Xvfb and on
// a terminal: SIGINT, SIGTERM and SIGHUP at each phase of a run, a second
// signal, a shutdown that cannot finish, and the window killed by another
// client. Each ends the player within 2 s, with the terminal's cursor shown
// again and the configuration file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"
#include "presenter/xvfb_server.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::testing_support::XvfbInstalled;
using platform::testing_support::XvfbServer;

constexpr std::int64_t kT0 = 3100;  // the panel is up and the loop running
constexpr PanelPoint kSettingsButton{38, 120};
constexpr PanelPoint kSave{449, 99};
constexpr PanelPoint kOk{337, 93};
// The player's own limit on a shutdown, and what starting a process under
// load may add to it.
constexpr auto kShutdownLimit = std::chrono::milliseconds(2000);
constexpr auto kSlack = std::chrono::milliseconds(700);

const std::regex kClosing(R"(Grey HARBOUR EDiTiON of kESTREl cd pLAYEr\. Version 1\.00\r\n([^\r\n]+\r\n){6}$)");

// The configuration file with the demo disc already filed, so a run only
// ever writes it by a save.
std::string DemoCatalogue() {
  TempDir home;
  WriteFile(home / "kstp.INI", "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n");
  auto env = HeadlessEnv(home, "3500 key esc\n");
  env["KESTREL_SB"] = "none";
  Launch(KstpPath(), {}, env, 30);
  return ReadFile(home / "kstp.INI");
}

// What the terminal shows of the text: control sequences taken out.
std::string Text(const std::string& out) { return std::regex_replace(out, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), ""); }

// The cursor is shown at the end when the last cursor sequence shows it.
bool CursorLeftShown(const std::string& out) {
  const auto hidden = out.rfind("\x1b[?25l");
  return hidden == std::string::npos || out.find("\x1b[?25h", hidden) != std::string::npos;
}

// One player in a window on a terminal, told to end `signal_at` after its start.
struct PlayerRun {
  std::string what;
  TempDir home;
  std::unique_ptr<Child> child;
  pid_t pid = -1;  // kept: the waiter clears the child's once it has reaped it
  Clock::time_point started, signalled, ended;
  RunResult result;
  std::thread waiter;
};

std::map<std::string, std::string> WindowEnv(const PlayerRun& run, const std::string& display,
                                             const std::string& script) {
  WriteFile(run.home / "script.txt", script);
  std::map<std::string, std::string> env{{"KESTREL_HOME", run.home.path().string()},
                                         {"KESTREL_VIDEO", "window"},
                                         {"KESTREL_SCALE", "1"},
                                         {"KESTREL_CD", "demo"},
                                         {"KESTREL_SB", "none"},
                                         {"KESTREL_SCRIPT", (run.home / "script.txt").string()},
                                         {"XDG_CONFIG_HOME", (run.home / "xdg").string()},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"TERM", "xterm"},
                                         {"KESTREL_SHUTDOWN_LIMIT", "2"},  // the limit these tests measure
                                         {"DISPLAY", display}};
  // SDL's own blocks would be blamed on the player by a sanitizer's leak check.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  return env;
}

void Start(PlayerRun& run, const std::string& display, const std::string& script) {
  run.child = std::make_unique<Child>(KstpPath(), std::vector<std::string>{}, WindowEnv(run, display, script), true);
  run.pid = run.child->pid();
  run.started = Clock::now();
  run.waiter = std::thread([&run] {
    run.result = run.child->Wait(30);
    run.ended = Clock::now();
  });
}

void Finish(PlayerRun& run) {
  if (run.waiter.joinable()) run.waiter.join();
}

// Whether `pid` has a handler for `signal` yet, from its SigCgt mask; none
// once it has ended. Before it has one, the signal ends it by default: a
// loaded machine can take longer than a phase's moment to get a new program
// that far.
std::optional<bool> Catches(pid_t pid, int signal) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return std::nullopt;
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1U) != 0;
  }
  return std::nullopt;
}

void WaitUntilCaught(const PlayerRun& run, int signal) {
  const auto limit = Clock::now() + std::chrono::seconds(60);
  for (std::optional<bool> caught; (caught = Catches(run.pid, signal)) == false && Clock::now() < limit;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::chrono::milliseconds SinceSignal(const PlayerRun& run) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(run.ended - run.signalled);
}

std::string OpenDialog() { return Script().Click(kT0, kSettingsButton).text(); }
std::string OpenConfirmation() { return Script().Click(kT0, kSettingsButton).Click(kT0 + 400, kSave).text(); }

TEST(QuitSignals, EachSignalAtEachPhaseEndsThePlayerCleanlyWithinTheLimit) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  const XvfbServer x(1280, 1024);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string ini = DemoCatalogue();
  ASSERT_NE(ini.find("\r\n\r\n["), std::string::npos) << ini;

  struct Phase {
    const char* name;
    int signal_at_ms;
    std::string script;
  };
  const Phase phases[] = {
      {"console start", 150, ""},
      {"fades", 2000, ""},
      {"panel", 3600, ""},
      {"dialog open", 3800, OpenDialog()},
      {"confirmation box", 4200, OpenConfirmation()},
  };
  std::vector<std::unique_ptr<PlayerRun>> runs;
  std::vector<std::pair<int, int>> plan;  // signal, when
  for (const Phase& phase : phases) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      auto run = std::make_unique<PlayerRun>();
      run->what = std::string(phase.name) + ", signal " + std::to_string(signal);
      WriteFile(run->home / "kstp.INI", ini);
      Start(*run, x.display(), phase.script);
      plan.emplace_back(signal, phase.signal_at_ms);
      runs.push_back(std::move(run));
    }
  }
  // Each signal at its moment of its run.
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return plan[a].second < plan[b].second; });
  for (const std::size_t i : order) {
    std::this_thread::sleep_until(runs[i]->started + std::chrono::milliseconds(plan[i].second));
    WaitUntilCaught(*runs[i], plan[i].first);
    runs[i]->signalled = Clock::now();
    EXPECT_TRUE(runs[i]->child->Signal(plan[i].first)) << runs[i]->what;
  }
  for (auto& run : runs) {
    Finish(*run);
    SCOPED_TRACE(run->what);
    EXPECT_FALSE(run->result.timed_out);
    EXPECT_EQ(run->result.exit_code, 0) << run->result.err;
    EXPECT_TRUE(std::regex_search(Text(run->result.out), kClosing)) << run->result.out;
    EXPECT_TRUE(CursorLeftShown(run->result.out));
    EXPECT_LT(SinceSignal(*run), kShutdownLimit + kSlack);
    EXPECT_EQ(ReadFile(run->home / "kstp.INI"), ini);
    RecordProperty("ms_to_end_" + std::to_string(&run - runs.data()), static_cast<int>(SinceSignal(*run).count()));
  }
}

TEST(QuitSignals, ASecondSignalOrAShutdownThatCannotFinishEndsThePlayerAtOnce) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  const XvfbServer x(1280, 1024);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string ini = DemoCatalogue();

  // A second SIGTERM while the first one's shutdown fades the panel out.
  PlayerRun twice;
  twice.what = "second signal";
  WriteFile(twice.home / "kstp.INI", ini);
  Start(twice, x.display(), "");

  // A save waiting for another player's lock when SIGTERM comes: the wait
  // goes on, so the time limit has to end it.
  PlayerRun stuck;
  stuck.what = "save waiting for the lock";
  WriteFile(stuck.home / "kstp.INI", ini);
  const int lock = ::open((stuck.home / "kstp.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  Start(stuck, x.display(), Script().Click(kT0, kSettingsButton).Click(kT0 + 400, kSave).Click(kT0 + 800, kOk).text());

  std::this_thread::sleep_until(twice.started + std::chrono::milliseconds(3600));
  WaitUntilCaught(twice, SIGTERM);
  twice.signalled = Clock::now();
  ASSERT_TRUE(twice.child->Signal(SIGTERM));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(twice.child->Signal(SIGTERM));

  std::this_thread::sleep_until(stuck.started + std::chrono::milliseconds(4300));
  WaitUntilCaught(stuck, SIGTERM);
  stuck.signalled = Clock::now();
  ASSERT_TRUE(stuck.child->Signal(SIGTERM));

  for (PlayerRun* run : {&twice, &stuck}) {
    Finish(*run);
    SCOPED_TRACE(run->what);
    EXPECT_FALSE(run->result.timed_out);
    EXPECT_EQ(run->result.exit_code, 128 + SIGTERM) << run->result.err;
    EXPECT_NE(run->result.err.find("at once"), std::string::npos) << run->result.err;
    EXPECT_TRUE(CursorLeftShown(run->result.out)) << run->result.out;
    EXPECT_EQ(ReadFile(run->home / "kstp.INI"), ini);
    for (const auto& entry : fs::directory_iterator(run->home.path())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
  }
  EXPECT_LT(SinceSignal(twice), std::chrono::milliseconds(500)) << "the second signal ends it at once";
  EXPECT_GE(SinceSignal(stuck), kShutdownLimit - std::chrono::milliseconds(100)) << "the shutdown had its time";
  EXPECT_LT(SinceSignal(stuck), kShutdownLimit + kSlack);
  ::close(lock);
}

TEST(QuitSignals, AWindowKilledOrDestroyedFromOutsideEndsThePlayerWithTheTerminalRestored) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
  const std::string ini = DemoCatalogue();
  // windowkill ends the client's connection, as xkill does; windowclose
  // destroys the window and leaves the connection.
  const std::vector<std::string> actions = {"windowkill", "windowclose"};
  std::vector<std::unique_ptr<XvfbServer>> servers;
  std::vector<std::unique_ptr<PlayerRun>> runs;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    servers.push_back(std::make_unique<XvfbServer>(1280, 1024));
    ASSERT_FALSE(servers[i]->display().empty()) << "Xvfb did not start";
    runs.push_back(std::make_unique<PlayerRun>());
    runs[i]->what = actions[i];
    WriteFile(runs[i]->home / "kstp.INI", ini);
    Start(*runs[i], servers[i]->display(), "");
  }
  auto xdotool = [&](std::size_t i) {
    return "DISPLAY=" + servers[i]->display() + " timeout 120 xdotool search --sync --onlyvisible --name Kestrel";
  };
  // The window shows with the panel.
  for (std::size_t i = 0; i < actions.size(); ++i) ASSERT_EQ(std::system((xdotool(i) + " >/dev/null").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  for (std::size_t i = 0; i < actions.size(); ++i) {
    runs[i]->signalled = Clock::now();
    ASSERT_EQ(std::system((xdotool(i) + " " + actions[i]).c_str()), 0);
  }
  for (auto& run : runs) {
    Finish(*run);
    SCOPED_TRACE(run->what);
    EXPECT_FALSE(run->result.timed_out);
    if (run->what == "windowkill") {
      EXPECT_EQ(run->result.exit_code, 1) << run->result.err;
      EXPECT_NE(run->result.err.find("display connection was lost"), std::string::npos) << run->result.err;
    } else if (run->result.exit_code == 0) {
      EXPECT_TRUE(std::regex_search(Text(run->result.out), kClosing)) << run->result.out;
    } else {
      // The window's calls on a destroyed window can make the shutdown
      // outlast its limit on a loaded machine; the limit then ends it.
      EXPECT_EQ(run->result.exit_code, 1) << run->result.err;
      EXPECT_NE(run->result.err.find("ended at once"), std::string::npos) << run->result.err;
    }
    EXPECT_TRUE(CursorLeftShown(run->result.out)) << run->result.out;
    EXPECT_LT(SinceSignal(*run), kShutdownLimit + kSlack);
    EXPECT_EQ(ReadFile(run->home / "kstp.INI"), ini);
    RecordProperty("ms_to_end_" + run->what, static_cast<int>(SinceSignal(*run).count()));
  }
}

}  // namespace
}  // namespace kestrel::e2e
