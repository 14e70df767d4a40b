/*
 * Turns a disc's table of contents into titles in one pass: it computes the disc id, waits out the
 * request spacing, has a child process query and choose, and decodes the bytes the child hands
 * back. A single deadline, taken on entry, covers both the wait and the child. Each failure goes
 * through Failed, so the caller gets empty titles rather than an error.
 */
#include "platform/lookup/disc_lookup.h"

#include <cstdio>
#include <thread>

#include "platform/lookup/bounded_child.h"
#include "platform/lookup/disc_id.h"
#include "platform/lookup/musicbrainz_query.h"
#include "platform/lookup/release_choice.h"
#include "platform/lookup/titles_record.h"

namespace kestrel::platform {

namespace {

constexpr std::chrono::seconds kRequestSpacing{1};

DiscTitles Failed(const std::string& why) {
  std::fprintf(stderr, "kstp: title lookup: %s\n", why.c_str());
  return {};
}

// What the child does: ask, choose, hand back the chosen titles.
std::string AskAndChoose(const ServiceAddress& address, const std::string& disc_id, const Toc& toc) {
  const QueryAnswer answer = QueryReleases(address, disc_id);
  if (!answer.error.empty()) return EncodeAnswer({{}, answer.error});
  const auto titles = ChooseTitles(answer.releases, disc_id, toc);
  if (!titles) return EncodeAnswer({{}, "no release lists the disc's tracks"});
  return EncodeAnswer({*titles, ""});
}

}  // namespace

DiscTitles DiscLookup::Lookup(const Toc& toc) {
  const auto deadline = std::chrono::steady_clock::now() + settings_.bound;
  const std::string disc_id = MusicBrainzDiscId(toc);
  if (disc_id.empty()) return Failed("the disc's table has no disc id");

  if (last_request_) {
    // When the wait alone would use up the bound, the lookup fails at once instead of sleeping: a
    // 300 ms bound with the last request 200 ms ago still has 800 ms to wait.
    const auto allowed = *last_request_ + kRequestSpacing;
    if (allowed >= deadline) return Failed("no answer in time");
    std::this_thread::sleep_until(allowed);
  }
  // Stamped before the child runs, so a request that fails or times out also counts towards the
  // spacing.
  last_request_ = std::chrono::steady_clock::now();

  std::string why;
  const auto bytes = RunInChild([&] { return AskAndChoose(settings_.address, disc_id, toc); }, deadline, why);
  if (!bytes) return Failed(why);
  const auto answer = DecodeAnswer(*bytes);
  if (!answer) return Failed("the lookup process sent no answer");
  if (!answer->error.empty()) return Failed(answer->error);
  return answer->titles;
}

}  // namespace kestrel::platform
