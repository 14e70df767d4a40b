// The whole lookup against the test suite's stand-in web service: each
// fixture's documented result, what is sent, and the bound on a silent server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "lookup/local_service.h"
#include "platform/lookup/disc_id.h"
#include "platform/lookup/disc_lookup.h"
#include "platform/lookup/lookup_setting.h"

namespace kestrel::platform {
namespace {

// Three tracks of 200 s, 200 s and 133.333 s, as the fixtures' lengths.
const Toc kToc{1, 3, {{1, 0, true}, {2, 15000, true}, {3, 30000, true}}, 40000};

// Holds both outcomes of one lookup, since a failure shows itself only as empty titles plus text
// on stderr.
struct Result {
  DiscTitles titles;
  std::string stderr_text;
};

// The bound is generous by default, so that a slow start of the service does not fail a test; only
// the silent server's test shortens it.
Result LookUp(const std::string& url, std::chrono::milliseconds bound = std::chrono::milliseconds(20000)) {
  // The address goes through the same parsing as a user's setting, and the empty file path leaves
  // the choice to the first argument alone.
  const auto settings = ChosenLookup("musicbrainz", url.c_str(), "");
  if (!settings) throw std::runtime_error("no settings for " + url);
  DiscLookup lookup({settings->address, bound});
  ::testing::internal::CaptureStderr();
  // The lookup has to run between the start and the end of the capture, or its message would reach
  // the real stderr and the text would stay empty.
  Result result{lookup.Lookup(kToc), ""};
  result.stderr_text = ::testing::internal::GetCapturedStderr();
  return result;
}

// Flattens each track to a line such as "1 Dawn / Kestrel Trio", so that one vector comparison
// covers count, order, number, title and performer, and a mismatch prints readably.
std::vector<std::string> TrackLines(const DiscTitles& titles) {
  std::vector<std::string> lines;
  for (const TrackTitles& t : titles.tracks)
    lines.push_back(std::to_string(t.number) + " " + t.title + " / " + t.performer);
  return lines;
}

// One fixture and the album it has to yield; `tracks` is in the form TrackLines gives.
struct FixtureCase {
  const char* fixture;
  const char* title;
  const char* performer;
  std::vector<std::string> tracks;
};

TEST(LookupService, EachAnswerGivesItsDocumentedTitles) {
  const std::vector<FixtureCase> cases = {
      {"one.xml",
       "Morning Flight",
       "Kestrel Trio",
       {"1 Dawn / Kestrel Trio", "2 Updraft / Kestrel Trio feat. Hawk", "3 Landing / Kestrel Trio"}},
      // Four tracks lose on the count, near lengths on the lengths, though both are older.
      {"several.xml",
       "Exact Lengths",
       "Kestrel Trio",
       {"1 Exact 1 / Kestrel Trio", "2 Exact 2 / Kestrel Trio", "3 Exact 3 / Kestrel Trio"}},
      // The first medium fits the lengths exactly, but only the second lists the disc.
      {"second_medium.xml",
       "Box Set",
       "Kestrel Trio",
       {"1 Second 1 / Kestrel Trio", "2 Second 2 / Kestrel Trio", "3 Second 3 / Kestrel Trio"}},
      {"various.xml",
       "Birds of Prey",
       "Various Artists",
       {"1 Hover / Falcon", "2 Duet / Alpha & Beta", "3 Stoop / Various Artists"}},
      {"non_latin.xml",
       "東京の朝",
       "Пустельга",
       {"1 Жаворонок / Пустельга", "2 Ωδή / Пустельга", "3 夜明け / Пустельга"}},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    // A new server for each case, killed at the end of the loop body. Its constructor returns only
    // once the port is known, so the lookup can follow at once.
    LocalService service(c.fixture);
    const Result result = LookUp(service.url());
    // Success must also be quiet: a warning beside correct titles fails the case.
    EXPECT_EQ(result.stderr_text, "");
    EXPECT_EQ(result.titles.title, c.title);
    EXPECT_EQ(result.titles.performer, c.performer);
    EXPECT_EQ(TrackLines(result.titles), c.tracks);
  }
}

// `mode` goes straight to LocalService, so a row can name either a status or a fixture file.
struct FailureCase {
  const char* mode;
  const char* said;  // in the one stderr line
};

TEST(LookupService, EachFailureGivesNoTitlesAndOneLineWhy) {
  const std::vector<FailureCase> cases = {
      {"404", "the service does not know the disc"},
      {"503", "(HTTP 503)"},
      {"malformed.xml", "the answer is not a disc's list of releases"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.mode);
    LocalService service(c.mode);
    const Result result = LookUp(service.url());
    EXPECT_TRUE(result.titles.empty());
    EXPECT_NE(result.stderr_text.find(c.said), std::string::npos) << result.stderr_text;
    // Exactly one newline: a message spread over two lines fails, and so does one without its line
    // end.
    EXPECT_EQ(std::count(result.stderr_text.begin(), result.stderr_text.end(), '\n'), 1);
  }
}

// Serves prefixes of a good answer, 0, 61, 122 bytes and so on, and never the whole, since the
// loop stops below its size. Each step starts a server process, so a smaller stride makes the test
// slower in proportion.
TEST(LookupService, AnAnswerCutAnywhereGivesNoTitlesAndOneLine) {
  testing_support::TempFolder folder("ws2-cut");
  const std::string whole = testing_support::ReadBytes(std::string(KESTREL_LOOKUP_TESTS) + "/fixtures/one.xml");
  for (std::size_t size = 0; size < whole.size(); size += 61) {
    SCOPED_TRACE(size);
    // LocalService looks for a relative .xml name under fixtures/, so this path has to be absolute
    // to reach the cut file.
    const std::string path = folder / ("cut" + std::to_string(size) + ".xml");
    testing_support::WriteBytes(path, whole.substr(0, size));
    LocalService service(path);
    const Result result = LookUp(service.url());
    EXPECT_TRUE(result.titles.empty());
    EXPECT_EQ(std::count(result.stderr_text.begin(), result.stderr_text.end(), '\n'), 1) << result.stderr_text;
  }
}

TEST(LookupService, NoServerListeningIsSaidSo) {
  // A port that was free a moment ago and has nobody listening now.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the system pick a free one; getsockname then reads back
  // which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // The socket never listened, and closing it gives the port up, so the connection is refused
  // instead of left waiting.
  close(probe);
  // The port is held in network byte order; without ntohs the address would name a different port
  // on a little-endian machine.
  const Result result = LookUp("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  EXPECT_TRUE(result.titles.empty());
  EXPECT_NE(result.stderr_text.find("cannot reach 127.0.0.1"), std::string::npos) << result.stderr_text;
}

TEST(LookupService, ASilentServerIsLeftAtTheBound) {
  LocalService service("silent");
  // The server accepts the question but never answers, so only this limit of 1.5 s ends the
  // lookup.
  const Result result = LookUp(service.url(), std::chrono::milliseconds(1500));
  EXPECT_TRUE(result.titles.empty());
  // The whole text is compared here, prefix and line end included, where the other failures look
  // only for a part.
  EXPECT_EQ(result.stderr_text, "kstp: title lookup: no answer in time\n");
}

TEST(LookupService, SendsTheDiscIdAndTheUserAgentOnly) {
  LocalService service("one.xml");
  LookUp(service.url());
  const std::string id = MusicBrainzDiscId(kToc);
  // libmusicbrainz5 adds its own name and neon's to the agent.
  const std::string requests = service.requests();
  // rfind from position 0 can match only at the start, so this is a "starts with" test; what
  // follows libmusicbrainz5's name is left open.
  EXPECT_EQ(requests.rfind("/ws/2/discid/" + id + "?cdstubs=no&inc=recordings%20artist-credits" +
                               "\tUser-Agent: kestrel/" KESTREL_PROJECT_VERSION " libmusicbrainz5/",
                           0),
            0u)
      << requests;
  // One lookup makes one request: a retry or a second query would add a line to the log.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 1);
}

TEST(LookupService, AsksAtMostOnceASecond) {
  LocalService service("one.xml");
  const auto settings = ChosenLookup("musicbrainz", service.url().c_str(), "");
  // Both questions go through this one object; the LookUp helper would build a new one for each.
  DiscLookup lookup({settings->address, std::chrono::milliseconds(20000)});
  // Taken before the first request, so the second starting a second or more after the first is
  // enough to meet the bound. A steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lookup.Lookup(kToc).empty());
  // The second question is delayed, not refused: it still has to bring titles.
  EXPECT_FALSE(lookup.Lookup(kToc).empty());
  // A lower bound only: the rate's wait, never how fast the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace kestrel::platform
