// The Linux command line around the DOS one: a disc image or drive named as
// an argument, --help, --version, and what is ignored; and the one line that
// says when the demo disc stands in for a drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/e2e_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the built player with different arguments and judges it from outside, by its exit code, its
// two output streams and the configuration file left in a temporary home. The player names a
// disc's catalogue entry in kstp.INI after the disc id, so the ids below tell which disc went in.
// One test walks a table of arguments; the others hold the help against the usage text and the
// manual, and check when the demo disc is announced.
constexpr const char* kDemoDisc = "[080B2200]";
// One track of 150 sectors: lead-out at 0:04:00; two tracks, 75 + 150: 0:05:00.
constexpr const char* kImageDisc = "[01000400]";
// Four hexadecimal pairs: the last track's number, then the lead-out's minutes, seconds and
// frames, with 150 sectors counted before the first track. Here 75 + 150 + 150 = 375 sectors, 5
// seconds at 75 a second, which gives 02 00 05 00.
constexpr const char* kSecondDisc = "[02000500]";

// One run and what must hold after it. An empty out_has leaves stdout unchecked, but an empty
// err_has is a demand of its own.
struct Case {
  const char* name;
  std::vector<std::string> args;  // IMAGE, IMAGE2 and HOME stand for the test's files
  int exit_code;
  std::vector<const char*> out_has;
  const char* err_has;  // "" for an empty stderr
  const char* disc;     // catalogue entry the run adds; "" for none (no configuration file made)
};

// Only an argument equal to a placeholder is replaced, so album.cue stays a relative name and is
// found through the working directory handed to Launch.
std::vector<std::string> Substitute(const std::vector<std::string>& args, const TempDir& home) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    if (arg == "IMAGE")
      out.push_back((home / "album.cue").string());
    else if (arg == "IMAGE2")
      out.push_back((home / "second.cue").string());
    else
      out.push_back(arg);
  }
  return out;
}

TEST(CommandLine, TableOfCases) {
  // Neighbouring rows mark the borders: x is ignored with exit code 0 while nosuch.cue ends the
  // run with 2, and -h prints the usage while -H is ignored.
  const std::vector<Case> cases = {
      {"an image", {"IMAGE"}, 0, {"SoundBlaster 16 detected"}, "", kImageDisc},
      {"an image by a relative name", {"album.cue"}, 0, {}, "", kImageDisc},
      {"a device", {"/dev/null"}, 0, {}, "/dev/null", ""},
      {"-sb- then an image", {"-sb-", "IMAGE"}, 0, {"SoundBlaster Check Disabled"}, "", kImageDisc},
      {"-sb- alone", {"-sb-"}, 0, {"SoundBlaster Check Disabled"}, "", kDemoDisc},
      {"-h", {"-h"}, 0, {"Syntax: kstp.exe [options]\r\n", " -sb-    Disable SoundBlaster check\r\n"}, "", ""},
      {"-?", {"-?"}, 0, {"Syntax: kstp.exe [options]\r\n"}, "", ""},
      {"--help", {"--help"}, 0, {" -sb-    Disable SoundBlaster check\r\n", "KESTREL_CD", "man kstp"}, "", ""},
      {"--version", {"--version"}, 0, {"kstp 1.00 (Kestrel "}, "", ""},
      // A disc named with a typo is an error, not the demo disc in its place.
      {"a name that does not exist", {"nosuch.cue"}, 2, {}, "'nosuch.cue': No such file or directory", ""},
      {"a path that does not exist", {"/dev/nosuch"}, 2, {}, "'/dev/nosuch': No such file or directory", ""},
      {"a missing image after -sb-", {"-sb-", "nosuch.cue"}, 2, {}, "'nosuch.cue'", ""},
      {"a word that names nothing", {"x"}, 0, {"SoundBlaster 16 detected"}, "ignored 'x'", kDemoDisc},
      {"an image named in capitals", {"NOSUCH.CUE"}, 2, {}, "'NOSUCH.CUE'", ""},
      {"an unknown DOS-style option", {"/x"}, 0, {"SoundBlaster 16 detected"}, "ignored '/x'", kDemoDisc},
      {"an unknown long option", {"--frobnicate"}, 0, {}, "ignored '--frobnicate'", kDemoDisc},
      {"a folder", {"."}, 0, {}, "ignored '.'", kDemoDisc},
      {"a second image", {"IMAGE", "IMAGE2"}, 0, {}, "second.cue", kImageDisc},
      {"a DOS option after the first",
       {"IMAGE", "-sb-"},
       0,
       {"SoundBlaster 16 detected"},
       "ignored '-sb-'",
       kImageDisc},
      {"a usage option in capitals", {"-H"}, 0, {"SoundBlaster 16 detected"}, "ignored '-H'", kDemoDisc},
  };
  for (const Case& c : cases) {
    // A new home for each row, because an entry left in kstp.INI by an earlier row could pass for
    // this one's.
    TempDir home;
    WriteNumberedCueImage(home.path(), "album", {{150}});
    // Both images are there in every run, so a disc taken from the wrong one shows in the id.
    WriteNumberedCueImage(home.path(), "second", {{75}, {150}});
    // KESTREL_CD names the demo disc: a disc on the command line goes in instead.
    auto env = HeadlessEnv(home, "5000 quit\n");
    env.erase("KESTREL_WAV");
    // SDL's dummy driver keeps the run independent of a sound device.
    env["SDL_AUDIODRIVER"] = "dummy";
    const RunResult r = Launch(KstpPath(), Substitute(c.args, home), env, 60, home.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
    for (const char* text : c.out_has) EXPECT_NE(r.out.find(text), std::string::npos) << c.name << ": " << r.out;
    // The empty text needs its own branch: find("") succeeds on any string and would let every
    // message through.
    if (*c.err_has == '\0') {
      EXPECT_EQ(r.err, "") << c.name;
    } else {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.name << ": " << r.err;
      // The first newline must also be the last character, which rules out a second line as well
      // as a line without its end.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line, not " << r.err;
    }
    const std::string ini = ReadFile(home / "kstp.INI");
    if (*c.disc == '\0') {
      // A run that should put no disc in must not have catalogued any of the three, the demo disc
      // included.
      for (const char* disc : {kDemoDisc, kImageDisc, kSecondDisc})
        EXPECT_EQ(ini.find(disc), std::string::npos) << c.name;
    } else {
      EXPECT_NE(ini.find(c.disc), std::string::npos) << c.name << ": " << ini;
    }
  }
}

TEST(CommandLine, VersionAndHelpSayExactlyThat) {
  TempDir home;
  const auto env = HeadlessEnv(home, "100 quit\n");
  const RunResult version = Launch(KstpPath(), {"--version"}, env);
  EXPECT_EQ(version.out, "kstp 1.00 (Kestrel 1.0.0)\n");
  EXPECT_EQ(version.exit_code, 0);
  const RunResult help = Launch(KstpPath(), {"--help"}, env);
  const RunResult usage = Launch(KstpPath(), {"-h"}, env);
  EXPECT_EQ(help.exit_code, 0);
  // The long help has to begin with the exact output of -h, so a change to the usage text must
  // reach both.
  ASSERT_TRUE(help.out.starts_with(usage.out)) << help.out;
  EXPECT_TRUE(help.out.ends_with("More in the manual: man kstp\r\n")) << help.out;
  // The three runs share one home, so this covers --version, --help and -h together.
  EXPECT_FALSE(fs::exists(home / "kstp.INI"));
}

// The variables the manual's ENVIRONMENT section names, each after its .TP.
std::vector<std::string> ManualVariables() {
  // Gives an empty list when the section is missing; the caller has to check for that.
  const std::string page = ReadFile(fs::path(KESTREL_SOURCE_TREE) / "packaging/kstp.1");
  const auto from = page.find(".SH ENVIRONMENT");
  // Starting one past the heading keeps it from finding itself. With no heading, from + 1 wraps to
  // 0, which is harmless because of the return below.
  const auto to = page.find(".SH ", from + 1);
  std::vector<std::string> names;
  if (from == std::string::npos) return names;
  // If this is the last section, to is npos and substr stops at the end of the page.
  const std::string section = page.substr(from, to - from);
  // Captures the rest of a .B or .BR line directly below a .TP, so variables mentioned in running
  // text are not collected.
  const std::regex after_tp(R"(\.TP\n\.BR? ([^\n]+)\n)");
  const std::regex name(R"([A-Z][A-Z0-9_]+)");
  for (auto m = std::sregex_iterator(section.begin(), section.end(), after_tp); m != std::sregex_iterator(); ++m) {
    // A named copy, because the inner iterators point into this string while they run.
    const std::string head = (*m)[1];
    for (auto n = std::sregex_iterator(head.begin(), head.end(), name); n != std::sregex_iterator(); ++n)
      names.push_back(n->str());
  }
  return names;
}

TEST(CommandLine, HelpListsEveryVariableTheManualDocuments) {
  const std::vector<std::string> names = ManualVariables();
  // Without a lower bound, an empty list would let the loop below pass with nothing checked.
  ASSERT_GE(names.size(), 12u) << "the manual's ENVIRONMENT section was not read";
  TempDir home;
  const RunResult help = Launch(KstpPath(), {"--help"}, HeadlessEnv(home, "100 quit\n"));
  ASSERT_EQ(help.exit_code, 0);
  for (const std::string& name : names) {
    // The name must stand alone: KESTREL_CD is not found in KESTREL_CDX. Names hold only capitals,
    // digits and underscores, so they need no escaping in the pattern.
    EXPECT_TRUE(std::regex_search(help.out, std::regex("(^|[^A-Z_])" + name + "([^A-Z0-9_]|$)"))) << name;
  }
}

// With KESTREL_CD unset and no CD drive, one line says the demo disc is in.
TEST(CommandLine, TheDemoDiscStandingInForADriveIsSaidOnce) {
  // A real drive would be used in place of the demo disc, and the message would rightly be absent.
  for (const char* device : {"/dev/sr0", "/dev/cdrom", "/dev/sr1"}) {
    if (fs::exists(device)) GTEST_SKIP() << "this machine has a CD drive: " << device;
  }
  TempDir home;
  auto env = HeadlessEnv(home, "5000 quit\n");
  env.erase("KESTREL_CD");
  const RunResult found = Launch(KstpPath(), {}, env);
  EXPECT_EQ(found.exit_code, 0);
  // Comparing the whole of stderr is what proves the line comes once and alone.
  EXPECT_EQ(found.err,
            "kstp: no CD drive found, so the built-in demo disc is in the drive; "
            "play another with kstp IMAGE|DEVICE or KESTREL_CD=IMAGE|DEVICE\n");
  EXPECT_NE(ReadFile(home / "kstp.INI").find(kDemoDisc), std::string::npos);

  // The same disc, now by request, has to start without the message.
  env["KESTREL_CD"] = "demo";
  const RunResult chosen = Launch(KstpPath(), {}, env);
  EXPECT_EQ(chosen.exit_code, 0);
  EXPECT_EQ(chosen.err, "") << "the demo disc was asked for";
}

}  // namespace
}  // namespace kestrel::e2e
