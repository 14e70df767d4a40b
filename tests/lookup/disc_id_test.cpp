// The disc id against the value MusicBrainz documents for its example table,
// and the tables that have none.
#include "platform/lookup/disc_id.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

// Offsets as MusicBrainz documents them count the 150 sectors of the lead-in.
Toc TocOf(const std::vector<std::int32_t>& offsets, std::int32_t leadout) {
  Toc toc{1, static_cast<int>(offsets.size()), {}, leadout - kFramesBeforeLsn0};
  for (std::size_t i = 0; i < offsets.size(); ++i)
    toc.tracks.push_back({static_cast<int>(i + 1), offsets[i] - kFramesBeforeLsn0, true});
  return toc;
}

const Toc kDocumentedExample = TocOf({150, 15363, 32314, 46592, 63414, 80489}, 95462);

TEST(DiscId, MatchesTheDocumentedExample) {
  EXPECT_EQ(MusicBrainzDiscId(kDocumentedExample), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
}

TEST(DiscId, LeavesOutTheDataTrackOfAnEnhancedCd) {
  // The data session starts 11400 sectors after the audio session's lead-out.
  Toc enhanced = kDocumentedExample;
  enhanced.tracks.push_back({7, 95462 - kFramesBeforeLsn0 + 11400, false});
  enhanced.last_track = 7;
  enhanced.leadout_lsn += 20000;
  EXPECT_EQ(MusicBrainzDiscId(enhanced), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
}

TEST(DiscId, NoneForATableNoDiscCanHave) {
  EXPECT_EQ(MusicBrainzDiscId(Toc{}), "");
  Toc backwards = TocOf({150, 15363}, 10000);  // lead-out before the last track
  EXPECT_EQ(MusicBrainzDiscId(backwards), "");
}

}  // namespace
}  // namespace kestrel::platform
