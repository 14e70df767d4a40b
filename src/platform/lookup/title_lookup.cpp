/*
 * Fills in the titles of a disc that has just been opened. TitleLookup::Fill rules out the discs
 * that need no request, asks DiscLookup for the rest and merges the result with the disc's own
 * titles. It then wraps the source in a RetitledSource, which forwards every call except titles().
 * Where there is nothing to add, the caller gets its own source back.
 */
#include "platform/lookup/title_lookup.h"

#include <algorithm>

#include "platform/lookup/catalogue_entry.h"
#include "platform/lookup/title_merge.h"

namespace kestrel::platform {
namespace {

// A disc source that answers other titles than its own, otherwise itself.
class RetitledSource final : public DiscSource {
 public:
  RetitledSource(std::unique_ptr<DiscSource> source, DiscTitles titles)
      : source_(std::move(source)), titles_(std::move(titles)) {}

  const Toc& toc() const override { return source_->toc(); }
  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    return source_->ReadAudio(lsn, count, out);
  }
  bool IsPhysicalDrive() const override { return source_->IsPhysicalDrive(); }
  TrayMotion Eject() override { return source_->Eject(); }
  DiscTitles titles() const override { return titles_; }
  std::string Describe() const override { return source_->Describe(); }

 private:
  // The wrapper owns the real source, so the reference toc() passes on stays backed while the
  // wrapper lives.
  std::unique_ptr<DiscSource> source_;
  DiscTitles titles_;
};

// Titles for the disc and every audio track: nothing a lookup could add.
bool Whole(const DiscTitles& own, const Toc& toc) {
  // Only titles are examined: a missing performer does not by itself cause a lookup, and data
  // tracks need no title.
  if (own.title.empty()) return false;
  return std::all_of(toc.tracks.begin(), toc.tracks.end(), [&](const TocTrack& track) {
    return !track.audio || std::any_of(own.tracks.begin(), own.tracks.end(), [&](const TrackTitles& t) {
      return t.number == track.number && !t.title.empty();
    });
  });
}

}  // namespace

TitleLookup::TitleLookup(LookupSettings settings, std::string config_path)
    : lookup_(std::move(settings)), config_path_(std::move(config_path)) {}

std::unique_ptr<DiscSource> TitleLookup::Fill(std::unique_ptr<DiscSource> source) {
  if (!source) return source;
  // Refers to the source's own table, so it must not be used once the source has been moved away.
  const Toc& toc = source->toc();
  // Without tracks, or with a lead-out that is not past the first track, there is no disc to ask
  // about.
  if (toc.tracks.empty() || toc.leadout_lsn <= toc.tracks.front().start_lsn) return source;
  DiscTitles own = source->titles();
  // The titles in memory are checked first, so the catalogue is consulted only when something is
  // lacking, and both checks come before the call that may block.
  if (Whole(own, toc) || CatalogueHasEntry(config_path_, CatalogueDiscId(toc))) return source;
  const DiscTitles found = lookup_.Lookup(toc);
  if (found.empty()) return source;
  return std::make_unique<RetitledSource>(std::move(source), MergeTitles(own, found));
}

}  // namespace kestrel::platform
