// The files the user keeps, in the built player: a save killed at each of
// its system calls, a full disk, FIFOs in place of files, and the recording
// on a full disk. Nothing the user wrote may be lost.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kT0 = 3100;  // the panel is up and the loop running
constexpr PanelPoint kSettingsButton{38, 120};
constexpr PanelPoint kSave{449, 99};
constexpr PanelPoint kOk{337, 93};

// Opens the Settings dialog, steps the scan time up once, saves and confirms,
// closes the dialog and ends the player.
std::string SaveScript() {
  Script s;
  s.Click(kT0, kSettingsButton)
      .Line(kT0 + 400, "move 460 179")
      .Line(kT0 + 410, "down left")
      .Line(kT0 + 440, "up left")
      .Click(kT0 + 1000, kSave)
      .Click(kT0 + 1400, kOk)
      .Line(kT0 + 1800, "key esc")
      .Line(kT0 + 2200, "key esc");
  return s.text();
}

// The player in `home`, its script beside the test (a full disk has no room for it).
std::map<std::string, std::string> PlayerEnv(const fs::path& home, const std::string& script) {
  static const TempDir scripts;
  static int count = 0;
  const fs::path script_path = scripts / ("script" + std::to_string(++count) + ".txt");
  WriteFile(script_path, script);
  auto env = HeadlessEnv(scripts, "");
  env["KESTREL_HOME"] = home.string();
  env["KESTREL_SCRIPT"] = script_path.string();
  env["KESTREL_SB"] = "none";
  env.erase("KESTREL_WAV");
  return env;
}

// A catalogue of several discs, the demo disc's entry among them (so a save
// is the only write of the run), grown to a few pages.
std::string Catalogue() {
  static const std::string text = [] {
    TempDir home;
    std::string ini = "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n";
    for (int d = 0; d < 40; ++d) {
      ini += "\r\n[" + std::string(1, static_cast<char>('A' + d % 6)) + "1B2C3D" + std::to_string(d % 10) +
             "]\r\nDiscTitle= Disc " + std::to_string(d) + "\r\n";
      for (int k = 1; k <= 8; ++k) ini += "Track " + std::to_string(k) + "= Piece " + std::to_string(k) + "\r\n";
    }
    WriteFile(home / "kstp.INI", ini);
    // The first run files the demo disc.
    Launch(KstpPath(), {}, PlayerEnv(home.path(), "3500 key esc\n"), 30);
    return ReadFile(home / "kstp.INI");
  }();
  return text;
}

std::string WithScanTime(const std::string& ini, int scan_s) {
  return std::regex_replace(ini, std::regex("ScanTime=\\d+"), "ScanTime=" + std::to_string(scan_s),
                            std::regex_constants::format_first_only);
}

int ScanTimeOf(const std::string& ini) {
  std::smatch m;
  return std::regex_search(ini, m, std::regex("\r\nScanTime=(\\d+)\r\n")) ? std::stoi(m[1]) : -1;
}

bool StraceInstalled() { return ::access("/usr/bin/strace", X_OK) == 0; }

// A player under strace: a sanitizer's leak check cannot run under ptrace.
std::map<std::string, std::string> TracedEnv(const fs::path& home, const std::string& script) {
  auto env = PlayerEnv(home, script);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  return env;
}

// One system call of the save: its name and which call of that name it is
// in the player's main thread.
struct Step {
  std::string name;
  int ordinal;
  std::string line;
};

const char* const kTraced = "trace=write,fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat";

// The calls from the backup link to the sync after the new file's rename.
std::vector<Step> SaveSteps(const std::string& trace) {
  std::vector<Step> steps;
  std::map<std::string, int> seen;
  std::istringstream in(trace);
  std::string line;
  std::string main_pid;
  bool in_save = false;
  bool renamed = false;
  const std::regex call(R"(^(\d+)\s+(\w+)\()");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    if (main_pid.empty()) main_pid = m[1];
    if (m[1] != main_pid) continue;
    const std::string name = m[2];
    const int ordinal = ++seen[name];
    if (!in_save && name.rfind("link", 0) == 0 && line.find("kstp.INI") != std::string::npos) in_save = true;
    if (!in_save) continue;
    steps.push_back({name, ordinal, line});
    if (name.rfind("rename", 0) == 0 && line.find("kstp.INI\")") != std::string::npos) {
      renamed = true;
    } else if (renamed && name == "fsync") {
      break;
    }
  }
  return steps;
}

TEST(KeptFiles, AKillAtAnyStepOfASaveLosesNothing) {
  if (!StraceInstalled()) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh --test)";
  const std::string before = Catalogue();
  ASSERT_GT(before.size(), 4096U) << "more than one page";
  ASSERT_EQ(ScanTimeOf(before), 12);

  std::vector<Step> steps;
  {
    TempDir home;
    WriteFile(home / "kstp.INI", before);
    const fs::path trace = home / "trace.txt";
    const RunResult r = Launch("/usr/bin/strace", {"-f", "-qq", "-o", trace.string(), "-e", kTraced, KstpPath()},
                               TracedEnv(home.path(), SaveScript()), 60);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(ReadFile(home / "kstp.INI"), WithScanTime(before, 13));
    steps = SaveSteps(ReadFile(trace));
  }
  // Backup link and rename, the new file's writes and sync, its rename, the folder's sync.
  ASSERT_GE(steps.size(), 6U) << "the save's system calls were not found in the trace";
  RecordProperty("kill_points", static_cast<int>(steps.size()));

  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    TempDir home;
    WriteFile(home / "kstp.INI", before);
    const std::string inject = "inject=" + step.name + ":signal=SIGKILL:when=" + std::to_string(step.ordinal);
    const RunResult killed = Launch(
        "/usr/bin/strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + step.name, "-e", inject, KstpPath()},
        TracedEnv(home.path(), SaveScript()), 60);
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << "not killed at this step: " << killed.err;
    // Right after the kill: the old file or the new one, whole.
    const std::string left = ReadFile(home / "kstp.INI");
    EXPECT_TRUE(left == before || left == WithScanTime(before, 13)) << left.substr(0, 60);
    if (fs::exists(home / "kstp.IBK")) {
      EXPECT_EQ(ReadFile(home / "kstp.IBK"), before);
    }

    // Start again and save again: the whole catalogue, the settings one step on.
    const int scan = ScanTimeOf(left);
    const RunResult again = Launch(KstpPath(), {}, PlayerEnv(home.path(), SaveScript()), 60);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(ReadFile(home / "kstp.INI"), WithScanTime(before, scan + 1));
    EXPECT_EQ(ReadFile(home / "kstp.IBK"), left);
    for (const auto& entry : fs::directory_iterator(home.path())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "left over from the killed save: " << entry.path();
    }
  }
}

// A small file system of its own, filled up; only root can mount one.
class SmallDisk {
 public:
  SmallDisk() {
    if (::geteuid() != 0) {
      why_not_ = "mounting a small tmpfs needs root";
      return;
    }
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      why_not_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const fs::path& path() const { return dir_.path(); }
  // Takes every free block.
  void Fill() {
    std::ofstream filler(dir_.path() / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  void Free() { fs::remove(dir_.path() / "filler"); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

bool IsRuntimeError(const std::string& out, int error) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", error);
  return out.find(head) != std::string::npos;
}

TEST(KeptFiles, AFullDiskStopsAnAppendAndASaveWithError101AndLosesNothing) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::string with_demo = Catalogue();
  // The same catalogue before the demo disc was filed.
  const std::string without_demo = with_demo.substr(0, with_demo.rfind("\r\n\r\n[") + 2);
  ASSERT_LT(without_demo.size(), with_demo.size());

  // A new disc's entry that cannot be written.
  WriteFile(disk.path() / "kstp.INI", without_demo);
  disk.Fill();
  const RunResult append = Launch(KstpPath(), {}, PlayerEnv(disk.path(), "3500 key esc\n"), 30);
  EXPECT_EQ(append.exit_code, 101) << append.out << append.err;
  EXPECT_TRUE(IsRuntimeError(append.out, 101)) << append.out;
  EXPECT_EQ(ReadFile(disk.path() / "kstp.INI"), without_demo);

  // A save that cannot be written.
  disk.Free();
  WriteFile(disk.path() / "kstp.INI", with_demo);
  disk.Fill();
  const RunResult save = Launch(KstpPath(), {}, PlayerEnv(disk.path(), SaveScript()), 30);
  EXPECT_EQ(save.exit_code, 101) << save.out << save.err;
  EXPECT_TRUE(IsRuntimeError(save.out, 101)) << save.out;
  EXPECT_EQ(ReadFile(disk.path() / "kstp.INI"), with_demo);

  // Room again: the save goes through, nothing is missing.
  disk.Free();
  const RunResult again = Launch(KstpPath(), {}, PlayerEnv(disk.path(), SaveScript()), 30);
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(ReadFile(disk.path() / "kstp.INI"), WithScanTime(with_demo, 13));
  EXPECT_EQ(ReadFile(disk.path() / "kstp.IBK"), with_demo);
}

TEST(KeptFiles, ASaveBeyondAFileSizeLimitStopsWithError101InsteadOfKillingThePlayer) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  const std::string ini = Catalogue();
  ASSERT_GT(ini.size(), 4096U);
  TempDir home;
  WriteFile(home / "kstp.INI", ini);
  const RunResult r =
      Launch("/usr/bin/prlimit", {"--fsize=4096", KstpPath()}, PlayerEnv(home.path(), SaveScript()), 30);
  EXPECT_EQ(r.exit_code, 101) << r.err;
  EXPECT_TRUE(IsRuntimeError(r.out, 101)) << r.out;
  EXPECT_EQ(ReadFile(home / "kstp.INI"), ini);
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

TEST(KeptFiles, ARecordingOnAFullDiskKeepsATrueHeaderAndEndsThePlayerWithAnError) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  TempDir home;
  Script script;
  script.Click(kT0, control::kPlay).Line(kT0 + 8000, "key esc");
  auto env = PlayerEnv(home.path(), script.text());
  env["KESTREL_WAV"] = (disk.path() / "out.wav").string();
  const RunResult r = Launch(KstpPath(), {}, env, 30);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("KESTREL_WAV"), std::string::npos) << r.err;
  const std::string wav = ReadFile(disk.path() / "out.wav");
  ASSERT_GT(wav.size(), 44U + 4096U) << "some of the recording is there";
  EXPECT_LE(wav.size(), 64U * 1024U);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
  EXPECT_EQ((wav.size() - 44) % 4, 0U) << "whole frames only";
  EXPECT_TRUE(ReadWav(disk.path() / "out.wav").ok);
}

TEST(KeptFiles, AFifoOrADeviceInPlaceOfAFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    const char* name;  // in the player's folder
    bool fifo;         // else a link to /dev/zero
  };
  const Case cases[] = {
      {"configuration file", "kstp.INI", true},
      {"configuration file on /dev/zero", "kstp.INI", false},
      {"mixer state", "kstp.MIX", true},
      {"script", "script.fifo", true},
      {"script on /dev/zero", "script.fifo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    auto env = PlayerEnv(home.path(), "3500 key esc\n");
    env.erase("KESTREL_SB");  // the card keeps its state file
    const fs::path odd = home / c.name;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", odd);
    }
    if (std::string(c.name) == "script.fifo") env["KESTREL_SCRIPT"] = odd.string();
    const auto start = std::chrono::steady_clock::now();
    // Without the refusal the open of a FIFO never returns: the timeout tells.
    const RunResult r = Launch(KstpPath(), {}, env, 10);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("is a (FIFO|device), not a regular file"))) << r.err;
    EXPECT_EQ(c.fifo ? fs::is_fifo(odd) : fs::is_symlink(odd), true) << "left as it was";
    RecordProperty(std::string("refused_ms_") + c.name + (c.fifo ? "_fifo" : "_device"), std::to_string(took.count()));
  }
}

}  // namespace
}  // namespace kestrel::e2e
