/*
 * Copies libcdio's strings into a DiscTitles: first the disc's own, then those of the listed
 * tracks, in TOC order.
 */
#include "platform/discs/cdio_text.h"

#include <utility>

namespace kestrel::platform {
namespace {

std::string Field(const cdtext_t* text, cdtext_field_t field, int track) {
  // A field the disc lacks becomes "", since a std::string cannot be built from null.
  const char* value = cdtext_get_const(text, field, static_cast<track_t>(track));
  return value != nullptr ? value : "";
}

}  // namespace

DiscTitles CdTextTitles(const cdtext_t* text, const Toc& toc) {
  DiscTitles titles;
  if (text == nullptr) return titles;
  titles.title = Field(text, CDTEXT_FIELD_TITLE, 0);
  titles.performer = Field(text, CDTEXT_FIELD_PERFORMER, 0);
  // Only the tracks the disc has: CD-Text may list others.
  for (const TocTrack& track : toc.tracks) {
    TrackTitles t{track.number, Field(text, CDTEXT_FIELD_TITLE, track.number),
                  Field(text, CDTEXT_FIELD_PERFORMER, track.number)};
    // Tracks with neither text get no entry, so positions here need not match toc.tracks.
    if (!t.title.empty() || !t.performer.empty()) titles.tracks.push_back(std::move(t));
  }
  return titles;
}

}  // namespace kestrel::platform
