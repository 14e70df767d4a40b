// The choice among releases and the merge with the disc's own titles.
#include "platform/lookup/release_choice.h"

#include <gtest/gtest.h>

#include "platform/lookup/title_merge.h"

namespace kestrel::platform {
namespace {

// Three tracks of 200 s, 200 s and 133.333 s.
const Toc kToc{1, 3, {{1, 0, true}, {2, 15000, true}, {3, 30000, true}}, 40000};
// Any text will do as long as the media and the call use the same one, since the test needs a
// match and not a real disc id.
const std::string kOurs = "ours";

// Builds a medium that lists one disc, with tracks numbered from 1 and titled T1, T2 and so on.
// The number of lengths is the number of tracks, so a row sets both with one list.
FoundMedium Medium(int position, std::string disc_id, const std::vector<int>& lengths_ms) {
  FoundMedium m{position, {std::move(disc_id)}, {}};
  for (std::size_t i = 0; i < lengths_ms.size(); ++i)
    m.tracks.push_back({static_cast<int>(i + 1), "T" + std::to_string(i + 1), "Band", lengths_ms[i]});
  return m;
}

// The lengths of kToc in milliseconds at 75 sectors a second: 15000 sectors are 200 s, and the
// last track's 40000 - 30000 = 10000 are 133.333 s.
const std::vector<int> kExact = {200000, 200000, 133333};

// `chosen_title` identifies the winner, so the releases within a row need different titles.
struct ChoiceCase {
  const char* what;
  std::vector<FoundRelease> releases;
  const char* chosen_title;  // nullptr: none
};

// The rows go down the rule in order, and the loser is often better by a later criterion: "Four"
// is older than "Three", and "Near" is both older and smaller in id than "Exact". Where releases
// compete, the winner stands last, so taking the first one would fail. The date 2001-02-30 is in
// no calendar, yet it still sorts before 2001-05.
TEST(ChooseTitles, FollowsTheRule) {
  const std::vector<ChoiceCase> cases = {
      {"the track count first",
       {{"b", "Four", "Band", "1990", {Medium(1, kOurs, {200000, 200000, 133333, 9000})}},
        {"a", "Three", "Band", "2000", {Medium(1, kOurs, {100000, 100000, 100000})}}},
       "Three"},
      {"then the lengths",
       {{"a", "Near", "Band", "1990", {Medium(1, kOurs, {201000, 200000, 133333})}},
        {"b", "Exact", "Band", "2000", {Medium(1, kOurs, kExact)}}},
       "Exact"},
      {"then the earliest date, an unknown date last",
       {{"a", "None", "Band", "", {Medium(1, kOurs, kExact)}},
        {"b", "Late", "Band", "2001-05", {Medium(1, kOurs, kExact)}},
        {"c", "Early", "Band", "2001-02-30", {Medium(1, kOurs, kExact)}}},
       "Early"},
      {"then the smallest id, whatever the order",
       {{"zz", "Second", "Band", "2001", {Medium(1, kOurs, kExact)}},
        {"aa", "First", "Band", "2001", {Medium(1, kOurs, kExact)}}},
       "First"},
      {"a medium that lists the disc beats a better fit that does not",
       {{"a", "Other", "Band", "1990", {Medium(1, "other", kExact)}},
        {"b", "Listed", "Band", "2000", {Medium(1, kOurs, {1000, 1000})}}},
       "Listed"},
      {"every medium counts when none lists the disc",
       {{"a", "Fuzzy", "Band", "1990", {Medium(1, "other", kExact)}}},
       "Fuzzy"},
      {"no medium with tracks, no titles", {{"a", "Empty", "Band", "1990", {FoundMedium{1, {kOurs}, {}}}}}, nullptr},
      {"no release, no titles", {}, nullptr},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto titles = ChooseTitles(c.releases, kOurs, kToc);
    if (c.chosen_title == nullptr) {
      EXPECT_FALSE(titles.has_value());
    } else {
      // Keeps a missing choice from being dereferenced on the next line.
      ASSERT_TRUE(titles.has_value());
      EXPECT_EQ(titles->title, c.chosen_title);
    }
  }
}

TEST(ChooseTitles, NumbersTracksFromTheDiscsFirstAndKeepsThemOnTheDisc) {
  // The disc starts at track 3, so a medium's track n becomes n + 2: 1, 2, 3 and 4 turn into 3, 4,
  // 5 and 6.
  const Toc from_three{3, 5, {{3, 0, true}, {4, 15000, true}, {5, 30000, true}}, 40000};
  // Four tracks against the disc's three: the count ranks releases but excludes none, so a lone
  // release is still chosen.
  FoundMedium medium = Medium(1, kOurs, {200000, 200000, 133333, 5000});
  medium.tracks[1].title = "";
  medium.tracks[1].artist = "";  // a track with nothing to say is left out
  const auto titles = ChooseTitles({{"a", "Album", "Band", "", {medium}}}, kOurs, from_three);
  ASSERT_TRUE(titles.has_value());
  EXPECT_EQ(titles->performer, "Band");
  // Disc track 4 is dropped for being empty and 6 for lying past the last track, 5, which leaves
  // two.
  ASSERT_EQ(titles->tracks.size(), 2u);
  EXPECT_EQ(titles->tracks[0].number, 3);
  EXPECT_EQ(titles->tracks[0].title, "T1");
  EXPECT_EQ(titles->tracks[1].number, 5);  // the medium's 4th track is past the disc
}

TEST(MergeTitles, TheDiscsOwnTextWinsAndTheLookupFillsTheRest) {
  // An empty string means the disc says nothing in that field. The merge goes field by field, so
  // track 1 can keep its own title and still take the found performer.
  const DiscTitles own{"Own Album", "", {{1, "Own One", ""}, {3, "", "Own Artist"}}};
  const DiscTitles found{
      "Found Album", "Found Band", {{1, "Found One", "X"}, {2, "Found Two", "Y"}, {3, "Found Three", "Z"}}};
  const DiscTitles merged = MergeTitles(own, found);
  EXPECT_EQ(merged.title, "Own Album");
  EXPECT_EQ(merged.performer, "Found Band");
  // Tracks are paired by number and not by place: the disc's second entry is track 3 and meets the
  // third one found, while track 2 comes wholly from the lookup.
  ASSERT_EQ(merged.tracks.size(), 3u);
  EXPECT_EQ(merged.tracks[0].title, "Own One");
  EXPECT_EQ(merged.tracks[0].performer, "X");
  EXPECT_EQ(merged.tracks[1].title, "Found Two");
  EXPECT_EQ(merged.tracks[2].title, "Found Three");
  EXPECT_EQ(merged.tracks[2].performer, "Own Artist");
  // Two empty sets stay empty, so the merge adds no blank tracks.
  EXPECT_TRUE(MergeTitles({}, {}).empty());
}

}  // namespace
}  // namespace kestrel::platform
