/*
 * Pins how a disc's titles are looked up in the configuration file. Each test sets up a file and a
 * disc, runs LookUpCatalogue, then compares the file's bytes and the titles in the player state. A
 * disc with an entry has its titles read and the file left alone; a new disc gets an entry
 * appended, filled from the titles it carries, and that entry is read back. The player state holds
 * titles in the panel's code page, while the returned value holds them whole in UTF-8.
 */
#include "config/catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "cdaudio/machine_context.h"
#include "platform/runtime/runtime.h"

namespace kestrel::config {
namespace {

using testing::MachineContext;
using testing::ReadBytes;

constexpr const char* kSettings = "[KSTP]\r\nScanTime=12\r\nFFRewTime=16\r\n";
constexpr const char* kId = "0C2D0C21";

// The text appended for a disc without titles. Its leading line end closes an unfinished last
// line, or leaves a blank line if the file already ended with one. The space after each "=" is
// part of the value, so an empty title reads back as " ".
std::string EmptyEntry(int tracks) {
  std::string entry = "\r\n[0C2D0C21]\r\nDiscTitle= \r\n";
  for (int k = 1; k <= tracks; ++k) entry += "Track " + std::to_string(k) + "= \r\n";
  return entry;
}

struct CatalogueTest : ::testing::Test {
  // ctx refers into m, so m has to be declared first.
  MachineContext m;
  Context& ctx = m.ctx;

  // The id stays the same whatever the track range, so a test can vary the tracks and still meet
  // the same entry.
  void Disc(std::uint8_t first, std::uint8_t last) {
    ctx.player.discId = kId;
    ctx.player.discInfo = DiscInfo{0x0A, first, last, 0x002D0C21};
  }
  const std::string& Title(int track) const { return ctx.player.trackTable[track].title; }
};

TEST_F(CatalogueTest, AFirstSeenDiscGetsAnEmptyEntryAppended) {
  struct Case {
    const char* name;
    std::string before;
  };
  const Case cases[] = {
      {"settings only", kSettings},
      {"empty file", ""},
      {"last line without a line end", "[KSTP]\r\nScanTime=12\r\nFFRewTime=16"},
      {"section in lower-case digits", std::string(kSettings) + "[0c2d0c21]\r\nDiscTitle= Kept\r\n"},
      {"another disc", std::string(kSettings) + "[0C2D0C20]\r\nDiscTitle= Other\r\nTrack 1= x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.UseConfig(c.before);
    Disc(1, 3);
    // Leftovers of an earlier disc: the lookup has to overwrite them.
    ctx.player.discTitle = "stale";
    ctx.player.trackTable[2].title = "stale";
    LookUpCatalogue(ctx);
    EXPECT_EQ(ReadBytes(m.configPath), c.before + EmptyEntry(3));
    EXPECT_EQ(ctx.player.discTitle, " ");
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(Title(k), " ") << "track " << k;
  }
}

TEST_F(CatalogueTest, AnExistingEntryIsReadByPositionAndLeftUnchanged) {
  // The line after the section line gives the disc title, and the k-th line after that gives track
  // k. The value is what follows the first "=", or the whole line if there is none. Double quotes
  // become single ones in track titles only.
  const std::string file = std::string(kSettings) +
                           "[0C2D0C21]\r\n"
                           "DiscTitle= Say \"Hi\" = Hello\r\n"
                           "Track 1= The \"Opener\"\r\n"
                           "Whatever=a=b=c\r\n"
                           "no equals sign\r\n"
                           "[NEXT]\r\n";
  m.UseConfig(file);
  Disc(1, 4);
  LookUpCatalogue(ctx);
  EXPECT_EQ(ReadBytes(m.configPath), file);
  EXPECT_EQ(ctx.player.discTitle, " Say \"Hi\" = Hello");  // disc title keeps its quotes
  EXPECT_EQ(Title(1), " The 'Opener'");
  EXPECT_EQ(Title(2), "a=b=c");  // later "=" signs stay; the key is ignored
  EXPECT_EQ(Title(3), "no equals sign");
  EXPECT_EQ(Title(4), "[NEXT]");  // by position, whatever the line is
}

// What the drive is told: the same titles whole, in UTF-8, where the panel
// gets them in its code page.
TEST_F(CatalogueTest, TheLookupGivesTheTitlesWholeInUtf8) {
  // Each line's encoding is judged on its own: the disc title is UTF-8, while the lone byte 0x82
  // in track 1 is not valid UTF-8 and is taken as the code page's é. The literals are split after
  // a hex escape because a following f would count as one more hex digit.
  m.UseConfig(std::string(kSettings) +
              "[0C2D0C21]\r\n"
              "DiscTitle= \xC3\x93l\xC3\xB6"
              "f \xE2\x80\x93 \"Vi\xC3\xB0\"\r\n"
              "Track 1= Caf\x82 \"x\"\r\n"
              "Track 2= \xE6\x97\xA5\r\n");
  Disc(1, 3);
  const CatalogueTitles whole = LookUpCatalogue(ctx);
  // Letters the code page lacks get a plain lookalike: Ó becomes O, ð becomes d, and the long dash
  // a hyphen.
  EXPECT_EQ(ctx.player.discTitle,
            " Ol\x94"
            "f - \"Vid\"")
      << "the panel's, in its code page";
  EXPECT_EQ(whole.discTitle,
            " \xC3\x93l\xC3\xB6"
            "f \xE2\x80\x93 \"Vi\xC3\xB0\"");
  // The list covers all three tracks of the disc though the entry names two; index 0 is track 1.
  ASSERT_EQ(whole.trackTitles.size(), 3u);
  EXPECT_EQ(whole.trackTitles[0], " Caf\xC3\xA9 'x'") << "a code-page title converted, quotes as the panel's";
  EXPECT_EQ(whole.trackTitles[1], " \xE6\x97\xA5") << "a character the panel cannot show";
  EXPECT_EQ(whole.trackTitles[2], "") << "past the entry's end";
}

TEST_F(CatalogueTest, AnEntryEndingEarlyLeavesTheRestEmpty) {
  // One track line for a disc of three, and no line end after it. Tracks without a line become "",
  // not the " " of an empty template line, and the stale title has to go.
  m.UseConfig(std::string(kSettings) + "[0C2D0C21]\r\nDiscTitle= Short\r\nTrack 1= One");
  Disc(1, 3);
  ctx.player.trackTable[3].title = "stale";
  LookUpCatalogue(ctx);
  EXPECT_EQ(Title(1), " One");
  EXPECT_EQ(Title(2), "");
  EXPECT_EQ(Title(3), "");
}

TEST_F(CatalogueTest, ASectionLineWithAddedCharactersIsNotTheEntry) {
  // Two spaces after the bracket keep this line from counting as the disc's entry, so a new one is
  // appended.
  const std::string old = std::string(kSettings) + "[0C2D0C21]  \r\nDiscTitle= Old\r\nTrack 1= One\r\n";
  m.UseConfig(old);
  Disc(1, 1);
  LookUpCatalogue(ctx);
  EXPECT_EQ(ReadBytes(m.configPath), old + EmptyEntry(1));
  // Read from the first line that contains the section text: the old entry.
  EXPECT_EQ(ctx.player.discTitle, " Old");
  EXPECT_EQ(Title(1), " One");

  LookUpCatalogue(ctx);  // and every lookup appends again
  EXPECT_EQ(ReadBytes(m.configPath), old + EmptyEntry(1) + EmptyEntry(1));
}

TEST_F(CatalogueTest, TrackNumbersOutsideTheTable) {
  // First track 0: the template lists the rows that are read, 1..last.
  m.UseConfig(kSettings);
  // The entry is read by position, so its lines must start at track 1 whatever the disc's first
  // track is.
  Disc(0, 2);
  LookUpCatalogue(ctx);
  EXPECT_EQ(ReadBytes(m.configPath), kSettings + EmptyEntry(2));

  // Past the table: rows 1..99 only.
  m.UseConfig(kSettings);
  Disc(1, 120);
  LookUpCatalogue(ctx);
  EXPECT_EQ(ReadBytes(m.configPath), kSettings + EmptyEntry(99));
  EXPECT_EQ(Title(99), " ");
  // Row 0 is no track's row, and neither lookup may put a title there.
  EXPECT_EQ(ctx.player.trackTable.rows[0].title, "");
}

TEST_F(CatalogueTest, TitlesAreDecodedForDisplay) {
  m.UseConfig(std::string(kSettings) +
              "[0C2D0C21]\r\n"
              "DiscTitle= Caf\xC3\xA9 \xE2\x94\x80 \xE6\x97\xA5\r\n"  // UTF-8: é, a box line, a CJK sign
              "Track 1= Caf\x82\r\n"                                  // already the code page
              "Track 2=" +
              std::string(300, 'x') + "\r\n");
  Disc(1, 2);
  LookUpCatalogue(ctx);
  EXPECT_EQ(ctx.player.discTitle, " Caf\x82 \xC4 ?");
  EXPECT_EQ(Title(1), " Caf\x82");
  // "Track 2=" takes 8 of the 255 characters read, so 247 of the 300 x's remain.
  EXPECT_EQ(Title(2), std::string(255 - 8, 'x'));  // the line's first 255 characters
}

TEST_F(CatalogueTest, ALongUtf8LineCutMidCharacterStaysUtf8) {
  std::string line = "Track 1=";
  for (int i = 0; i < 150; ++i) line += "\xC3\xA9";  // é, two bytes each
  m.UseConfig(std::string(kSettings) + "[0C2D0C21]\r\nDiscTitle= x\r\n" + line + "\r\n");
  Disc(1, 1);
  LookUpCatalogue(ctx);
  // 247 bytes after "=": 123 whole characters and half of the next.
  EXPECT_EQ(Title(1), std::string(123, '\x82'));
}

// The defaults serve cases about tracks; a case passes "" for a disc that names no performer or
// title.
platform::DiscTitles Titled(std::vector<platform::TrackTitles> tracks,
                            std::string performer =
                                "\xC3\x93l\xC3\xB6"
                                "f Arnalds",
                            std::string title = "Vi\xC3\xB0 og vi\xC3\xB0") {
  return {std::move(title), std::move(performer), std::move(tracks)};
}

TEST_F(CatalogueTest, AFirstSeenDiscsEntryHoldsTheTitlesItCarries) {
  struct Case {
    const char* name;
    platform::DiscTitles titles;
    std::uint8_t first, last;
    std::string entry;  // after the section line
  };
  // A track's performer is written only where it differs from the disc's, so track 1 of the first
  // case shows its title alone and track 3 gets "Kria Brekkan - ". A disc starting at track 3
  // still gets lines for tracks 1 and 2, since the reader counts lines.
  const Case cases[] = {
      {"UTF-8, one performer; a track's own performer named, a missing track left empty",
       Titled({{1, "Innundir sk\xC3\xADnni",
                "\xC3\x93l\xC3\xB6"
                "f Arnalds"},
               {3, "Surrender", "Kria Brekkan"}}),
       1, 3,
       "DiscTitle= \xC3\x93l\xC3\xB6"
       "f Arnalds - Vi\xC3\xB0 og vi\xC3\xB0\r\nTrack 1= Innundir sk\xC3\xAD"
       "nni\r\nTrack 2= \r\nTrack 3= Kria Brekkan - Surrender\r\n"},
      {"no disc performer; a track's performer alone", Titled({{2, "", "Someone"}}, "", "Mix"), 1, 2,
       "DiscTitle= Mix\r\nTrack 1= \r\nTrack 2= Someone\r\n"},
      {"tracks by the disc's own numbers, from 3", Titled({{3, "Three", ""}, {4, "Four", ""}}, "", ""), 3, 4,
       "DiscTitle= \r\nTrack 1= \r\nTrack 2= \r\nTrack 3= Three\r\nTrack 4= Four\r\n"},
      {"a track past the disc is not filed", Titled({{2, "Gone", ""}}, "", "One"), 1, 1,
       "DiscTitle= One\r\nTrack 1= \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.UseConfig(kSettings);
    m.discTitles = c.titles;
    Disc(c.first, c.last);
    LookUpCatalogue(ctx);
    EXPECT_EQ(ReadBytes(m.configPath), std::string(kSettings) + "\r\n[0C2D0C21]\r\n" + c.entry);
  }

  // Read back at once, for the panel, in the code page.
  m.UseConfig(kSettings);
  m.discTitles = cases[0].titles;
  Disc(1, 3);
  LookUpCatalogue(ctx);
  EXPECT_EQ(ctx.player.discTitle,
            " Ol\x94"
            "f Arnalds - Vid og vid");
  // The code page has í, as 0xA1, so it survives where ð had to become d.
  EXPECT_EQ(Title(1), " Innundir sk\xA1nni");
  EXPECT_EQ(Title(3), " Kria Brekkan - Surrender");
}

TEST_F(CatalogueTest, TheTitlesADiscCarriesNeverChangeAnEntryThatExists) {
  const std::string file = std::string(kSettings) + "[0C2D0C21]\r\nDiscTitle= Typed by hand\r\nTrack 1= Mine\r\n";
  m.UseConfig(file);
  // Unlike anything in the file, so a rewritten entry or a title taken from the disc would show.
  m.discTitles = Titled({{1, "From the disc", ""}});
  Disc(1, 1);
  LookUpCatalogue(ctx);
  EXPECT_EQ(ReadBytes(m.configPath), file);
  EXPECT_EQ(ctx.player.discTitle, " Typed by hand");
  EXPECT_EQ(Title(1), " Mine");
}

TEST_F(CatalogueTest, NoTitlesGiveTheEmptyEntry) {
  // A disc that gives no titles at all and one whose titles are all empty must lead to the same
  // entry.
  const std::optional<platform::DiscTitles> none[] = {std::nullopt, platform::DiscTitles{}};
  for (const auto& titles : none) {
    m.UseConfig(kSettings);
    m.discTitles = titles;
    Disc(1, 2);
    LookUpCatalogue(ctx);
    EXPECT_EQ(ReadBytes(m.configPath), kSettings + EmptyEntry(2));
  }
}

// Titles are outside input: one that looks like this disc's section line or
// holds a line break must leave the entry as the lookup reads it, on this
// run and every later one.
TEST_F(CatalogueTest, ATitleCannotBreakTheEntry) {
  m.UseConfig(kSettings);
  // Brackets in the shape of a section line turn into parentheses, and each line break character
  // becomes a space. The "\r\n" in track 2 therefore leaves two spaces, and all its text stays on
  // one line.
  m.discTitles = Titled({{1, "[0C2D0C21]", ""}, {2, "Two\r\n[0C2D0C21]\r\nDiscTitle= Forged", ""}}, "", "Disc\nTitle");
  Disc(1, 3);
  LookUpCatalogue(ctx);
  const std::string after = ReadBytes(m.configPath);
  EXPECT_EQ(after, std::string(kSettings) +
                       "\r\n[0C2D0C21]\r\nDiscTitle= Disc Title\r\nTrack 1= (0C2D0C21)\r\n"
                       "Track 2= Two  (0C2D0C21)  DiscTitle= Forged\r\nTrack 3= \r\n");
  // The first lookup wrote the entry; these have to find it, and a second one would show growth
  // that starts late.
  for (int run = 0; run < 2; ++run) {
    LookUpCatalogue(ctx);
    EXPECT_EQ(ReadBytes(m.configPath), after) << "the entry is found again, not appended";
    EXPECT_EQ(ctx.player.discTitle, " Disc Title");
    EXPECT_EQ(Title(1), " (0C2D0C21)");
    EXPECT_EQ(Title(3), " ");
  }
}

TEST_F(CatalogueTest, AFileThatCannotBeOpenedEndsWithTheFatalErrorReport) {
  // The folder itself does not exist, so the file can be neither opened nor created.
  ctx.config.configFile.Assign((m.folder.path() / "missing" / "KSTP.INI").string());
  Disc(1, 1);
  try {
    LookUpCatalogue(ctx);
    FAIL() << "the lookup went on without its file";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 3);
    EXPECT_NE(m.runtime.console_log().find("Runtime error 003 at 0A5C:0031."), std::string::npos)
        << m.runtime.console_log();
  }
}

}  // namespace
}  // namespace kestrel::config
