/*
 * Checks how the program's path is worked out, since the folder in it decides where its files are
 * kept. KESTREL_HOME replaces the folder outright. Otherwise the program's folder is kept for a
 * build tree or a portable copy, and other copies move to a kestrel folder under the user's
 * configuration folder. The tests pass the environment in as a map and use real temporary folders,
 * because the answer depends on which files exist and what may be written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/runtime/runtime.h"
#include "runtime/file_fixture.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(ProgramPath, GetsADosExtensionWhenItHasNoThreeLetterOne) {
  TempFolder dir;
  const std::string folder = dir.path().string();
  struct Case {
    const char* name;
    const char* dos;
  };
  // An extension counts when it has exactly three letters, so .x and .long get .exe added behind
  // them, while .bin stays. The case of the name is kept. With an empty environment the folder
  // comes back unchanged.
  for (const Case& c :
       {Case{"kstp", "kstp.exe"}, Case{"KSTP.EXE", "KSTP.EXE"}, Case{"kstp.bin", "kstp.bin"},
        Case{"kstp.x", "kstp.x.exe"}, Case{"kstp.long", "kstp.long.exe"}, Case{"my.player", "my.player.exe"}}) {
    EXPECT_EQ(ResolveProgramPath(folder + "/" + c.name, {}), folder + "/" + c.dos) << c.name;
  }
}

TEST(ProgramPath, RelativePathsBecomeAbsolute) {
  TempFolder dir;
  // The working folder belongs to the whole process, so it is put back before the result is
  // checked and before the temporary folder goes away.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const std::string resolved = ResolveProgramPath("./kstp", {});
  fs::current_path(before);
  // The system reports the working folder with links resolved, so the expected path has to be made
  // canonical too.
  EXPECT_EQ(resolved, fs::canonical(dir.path()).string() + "/kstp.exe");
}

TEST(ProgramPath, KestrelHomeStandsInForTheFolder) {
  TempFolder dir;
  const std::string home = dir / "home";
  EXPECT_EQ(ResolveProgramPath("/usr/bin/kstp", {{"KESTREL_HOME", home}}), home + "/kstp.exe");
  // A slash at the end of the value must not be doubled. The home folder is not created beforehand
  // in this test.
  EXPECT_EQ(ResolveProgramPath("/usr/bin/kstp", {{"KESTREL_HOME", home + "/"}}), home + "/kstp.exe");
}

// A folder that refuses new files to whoever runs the test: a read-only one
// for a user, sysfs for root (which passes every mode bit).
std::string RefusingFolder(const TempFolder& dir) {
  if (::geteuid() != 0) {
    fs::create_directory(dir.path() / "bin");
    ::chmod((dir / "bin").c_str(), 0555);
    return dir / "bin";
  }
  if (!fs::is_directory("/sys/kernel")) return {};
  // Tries it for real: if the file can be created, the folder does not refuse and is of no use
  // here. An empty result makes the caller skip.
  if (std::FILE* f = std::fopen("/sys/kernel/kstp.INI", "wb"); f != nullptr) {
    std::fclose(f);
    return {};
  }
  return "/sys/kernel";
}

TEST(ProgramPath, AFolderThatRefusesFilesFallsBackToTheUserConfigFolder) {
  TempFolder dir;
  const std::string folder = RefusingFolder(dir);
  if (folder.empty()) GTEST_SKIP() << "no folder here refuses new files";
  const std::string exe = folder + "/kstp";

  // XDG_CONFIG_HOME comes before HOME, and the folder is created by the call itself.
  EXPECT_EQ(ResolveProgramPath(exe, {{"XDG_CONFIG_HOME", dir / "xdg"}, {"HOME", dir / "home"}}),
            dir / "xdg/kestrel/kstp.exe");
  EXPECT_TRUE(fs::is_directory(dir / "xdg/kestrel"));
  // A relative XDG_CONFIG_HOME is passed over, as the XDG rules ask, and .config under HOME is
  // used.
  EXPECT_EQ(ResolveProgramPath(exe, {{"XDG_CONFIG_HOME", "relative"}, {"HOME", dir / "home"}}),
            dir / "home/.config/kestrel/kstp.exe");
  EXPECT_TRUE(fs::is_directory(dir / "home/.config/kestrel"));
  ::chmod((dir / "bin").c_str(), 0755);
}

// Only the build tree and a portable copy keep their files beside the
// program; a writable folder alone is an installed copy (~/.local/bin).
TEST(ProgramPath, OnlyABuildTreeOrAPortableCopyKeepsItsFilesBesideItself) {
  struct Case {
    const char* beside_program;  // a file already in the program's folder, or ""
    bool keeps_beside;
  };
  for (const Case& c : {Case{"", false}, Case{kBuildTreeMarker, true}, Case{"kstp.INI", true}, Case{"kstp.IBK", false},
                        Case{"other.INI", false}}) {
    TempFolder dir;
    fs::create_directory(dir.path() / "bin");
    // The file is empty, so its presence alone has to decide.
    if (*c.beside_program != '\0') testing::WriteBytes(dir.path() / "bin" / c.beside_program, "");
    const std::string resolved = ResolveProgramPath(dir / "bin/kstp", {{"XDG_CONFIG_HOME", dir / "xdg"}});
    EXPECT_EQ(resolved, c.keeps_beside ? dir / "bin/kstp.exe" : dir / "xdg/kestrel/kstp.exe") << c.beside_program;
    // The configuration folder may appear only when it is the one chosen.
    EXPECT_EQ(fs::exists(dir / "xdg"), !c.keeps_beside) << c.beside_program;
  }
}

TEST(ProgramPath, APortableCopyKnowsItsIniByItsOwnName) {
  TempFolder dir;
  testing::WriteBytes(dir.path() / "PLAYER.INI", "");
  EXPECT_EQ(ResolveProgramPath(dir / "PLAYER.EXE", {{"XDG_CONFIG_HOME", dir / "xdg"}}), dir / "PLAYER.EXE");
  // This name leads to player.INI, which is not PLAYER.INI where file names are case-sensitive, so
  // the copy does not count as portable.
  EXPECT_EQ(ResolveProgramPath(dir / "player", {{"XDG_CONFIG_HOME", dir / "xdg"}}), dir / "xdg/kestrel/player.exe");
}

// The value holds an equals sign itself, so an entry has to be split at the first one.
TEST(Environment, CapturesTheProcessEnvironment) {
  ::setenv("KESTREL_TEST_VALUE", "a=b", 1);
  const Environment env = CaptureEnvironment();
  ASSERT_TRUE(env.contains("KESTREL_TEST_VALUE"));
  EXPECT_EQ(env.at("KESTREL_TEST_VALUE"), "a=b");
}

}  // namespace
}  // namespace kestrel::platform
