// The title lookup through the built player, against the suite's stand-in
// web service: a new disc's entry gets the looked-up titles, a known disc is
// never sent, nothing is sent while the lookup is off, and a service that
// never answers leaves the entry blank after the lookup's bound.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"
#include "lookup/local_service.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
using platform::LocalService;

// The image written to disk and the section name built in Entry both come from this list, so
// changing it keeps the two in step, but the expected entries below name exactly three tracks.
const std::vector<ImageTrack> kTracks = {{300}, {300}, {300}};

// Expects disc.cue to be in the home folder already. The folder belongs to the caller, so a second
// run there starts with the settings file the first one left.
RunResult RunWith(const TempDir& home, const std::map<std::string, std::string>& extra) {
  Script script;
  script.Line(3100, "key esc");
  auto env = HeadlessEnv(home, script.text());
  env["KESTREL_CD"] = (home / "disc.cue").string();
  env["KESTREL_SB"] = "none";
  // Applied last, so a test's value replaces one set above under the same name.
  for (const auto& [name, value] : extra) env[name] = value;
  return Launch(KstpPath(), {}, env, 60);
}

// Counts line ends, which relies on the service logging each request as one line.
std::size_t Requests(const LocalService& service) {
  const std::string log = service.requests();
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

// Returns everything after the section header up to the end of the file, so comparing it whole
// also shows that nothing follows the entry. A missing section gives an empty string, which
// differs from a blank entry.
std::string Entry(const TempDir& home) {
  const std::string ini = ReadFile(home / "kstp.INI");
  const std::string section = "[" + DiscIdOf(kTracks) + "]\r\n";
  const std::size_t at = ini.find(section);
  return at == std::string::npos ? std::string() : ini.substr(at + section.size());
}

TEST(TitleLookup, ANewDiscIsLookedUpOnceAndAKnownDiscIsNeverSent) {
  LocalService service("one.xml");
  TempDir home;
  WriteNumberedCueImage(home.path(), "disc", kTracks);
  const std::map<std::string, std::string> on = {{"KESTREL_LOOKUP", "musicbrainz"},
                                                 {"KESTREL_MUSICBRAINZ", service.url()}};
  const RunResult first = RunWith(home, on);
  ASSERT_FALSE(first.timed_out);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(Entry(home),
            "DiscTitle= Kestrel Trio - Morning Flight\r\nTrack 1= Dawn\r\n"
            "Track 2= Kestrel Trio feat. Hawk - Updraft\r\nTrack 3= Landing\r\n");
  ASSERT_EQ(Requests(service), 1u) << service.requests();
  EXPECT_NE(service.requests().find("User-Agent: kestrel/"), std::string::npos) << service.requests();

  const RunResult second = RunWith(home, on);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  // The log runs on across both launches, so a count still at 1 means the second sent nothing.
  EXPECT_EQ(Requests(service), 1u) << "a disc with an entry was sent: " << service.requests();
}

TEST(TitleLookup, IsOffUnlessTurnedOnAndAServiceThatNeverAnswersLeavesTheEntryBlank) {
  LocalService answering("one.xml");
  TempDir off;
  WriteNumberedCueImage(off.path(), "disc", kTracks);
  // Only the address is given, without KESTREL_LOOKUP: a reachable service alone must not turn the
  // lookup on.
  ASSERT_EQ(RunWith(off, {{"KESTREL_MUSICBRAINZ", answering.url()}}).exit_code, 0);
  EXPECT_EQ(Requests(answering), 0u) << answering.requests();
  const std::string blank = "DiscTitle= \r\nTrack 1= \r\nTrack 2= \r\nTrack 3= \r\n";
  EXPECT_EQ(Entry(off), blank);

  LocalService silent("silent");
  TempDir waiting;
  WriteNumberedCueImage(waiting.path(), "disc", kTracks);
  const RunResult run = RunWith(waiting, {{"KESTREL_LOOKUP", "musicbrainz"}, {"KESTREL_MUSICBRAINZ", silent.url()}});
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Entry(waiting), blank);
  // The blank entry alone would look the same with the lookup off; the message on stderr shows
  // that it was tried.
  EXPECT_NE(run.err.find("title lookup"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kestrel::e2e
