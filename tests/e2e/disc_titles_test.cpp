// The titles a cue sheet carries, through the built player: a disc seen for
// the first time gets them in its new catalogue entry and shows them at
// once, in the code page; the user's later edits of that entry win.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kT0 = 3100;  // the panel is up by then

const std::vector<ImageTrack> kTracks = {{300}, {300}, {300}};

// The title lines: the disc's, then the current track's.
bool SameTitles(const Png& a, const Png& b) {
  return SameRegion(a, b, 136, 160, 455, 175) && SameRegion(a, b, 136, 176, 456, 191);
}

// `disc.cue` over `disc.bin`, with `titles` put after each TRACK line (and
// `disc_lines` before the first FILE).
void WriteSheet(const fs::path& folder, const std::string& disc_lines, const std::vector<std::string>& titles) {
  WriteNumberedCueImage(folder, "disc", kTracks);
  std::string cue = ReadFile(folder / "disc.cue");
  for (std::size_t n = titles.size(); n >= 1; --n) {
    const std::string head = "TRACK 0" + std::to_string(n) + " AUDIO\r\n";
    cue.insert(cue.find(head) + head.size(), titles[n - 1]);
  }
  WriteFile(folder / "disc.cue", disc_lines + cue);
}

// A headless run on the virtual clock that snaps the panel once it is up.
RunResult SnapPanel(const TempDir& home, const fs::path& png) {
  Script script;
  script.Snap(kT0, png).Line(kT0 + 200, "key esc");
  auto env = HeadlessEnv(home, script.text());
  env["KESTREL_CD"] = (home / "disc.cue").string();
  env["KESTREL_SB"] = "none";
  return Launch(KstpPath(), {}, env, 30);
}

// The same catalogue with the entry's lines after the section line replaced.
std::string WithEntry(const std::string& ini, const std::string& section, const std::string& lines) {
  const std::size_t at = ini.find(section);
  return at == std::string::npos ? std::string() : ini.substr(0, at + section.size()) + lines;
}

TEST(DiscTitles, ACueSheetsTitlesAreFiledShownInTheCodePageAndTheUsersEditsWin) {
  const std::string id = DiscIdOf(kTracks);
  const std::string section = "[" + id + "]\r\n";
  TempDir titled;
  WriteSheet(titled.path(),
             "PERFORMER \"\xC3\x93l\xC3\xB6"
             "f Arnalds\"\r\nTITLE \"\xE2\x80\x9CVi\xC3\xB0 og vi\xC3\xB0\xE2\x80\x9D\"\r\n",
             {"    TITLE \"Innundir sk\xC3\xADnni \xE2\x80\x93 live\"\r\n    PERFORMER \"\xC3\x93l\xC3\xB6"
              "f Arnalds\"\r\n",
              "    TITLE \"Surrender\"\r\n    PERFORMER \"K\xC3\xADra Brekkan\"\r\n",
              "    TITLE \"" + section.substr(0, section.size() - 2) + "\"\r\n"});
  const RunResult first = SnapPanel(titled, titled / "first.png");
  ASSERT_FALSE(first.timed_out);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string filed = ReadFile(titled / "kstp.INI");
  // UTF-8 as written; the track whose performer is the disc's names none; a
  // title shaped like the section line cannot pass for it.
  const std::string entry =
      "DiscTitle= \xC3\x93l\xC3\xB6"
      "f Arnalds - \xE2\x80\x9CVi\xC3\xB0 og vi\xC3\xB0\xE2\x80\x9D\r\n"
      "Track 1= Innundir sk\xC3\xADnni \xE2\x80\x93 live\r\n"
      "Track 2= K\xC3\xADra Brekkan - Surrender\r\n"
      "Track 3= (" +
      id + ")\r\n";
  ASSERT_EQ(WithEntry(filed, section, entry), filed) << filed;
  EXPECT_EQ(filed.find(section), filed.rfind(section)) << filed;

  // The same disc without titles, its entry typed as the panel must show
  // the filed one: the nearest characters of the code page (ö and í are in it).
  TempDir typed;
  WriteSheet(typed.path(), "", {});
  WriteFile(typed / "kstp.INI", WithEntry(filed, section,
                                          "DiscTitle= Ol\xC3\xB6"
                                          "f Arnalds - \"Vid og vid\"\r\n"
                                          "Track 1= Innundir sk\xC3\xADnni - live\r\nTrack 2=\r\nTrack 3=\r\n"));
  ASSERT_EQ(SnapPanel(typed, typed / "typed.png").exit_code, 0);
  const Png shown = ReadPng(titled / "first.png");
  EXPECT_TRUE(SameTitles(shown, ReadPng(typed / "typed.png")));
  EXPECT_GT(RegionPixels(shown, 136, 176, 456, 191, kLitRgb), 0) << "a track title is shown";

  // The user edits the filed entry; the next run shows the edits and leaves
  // the file as the user left it.
  const std::string edited = WithEntry(filed, section, "DiscTitle= Edited by hand\r\nTrack 1= My own title\r\n");
  WriteFile(titled / "kstp.INI", edited);
  const RunResult second = SnapPanel(titled, titled / "second.png");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(ReadFile(titled / "kstp.INI"), edited);
  WriteFile(typed / "kstp.INI", edited);
  ASSERT_EQ(SnapPanel(typed, typed / "edited.png").exit_code, 0);
  const Png again = ReadPng(titled / "second.png");
  EXPECT_TRUE(SameTitles(again, ReadPng(typed / "edited.png")));
  EXPECT_FALSE(SameTitles(again, shown));
}

}  // namespace
}  // namespace kestrel::e2e
