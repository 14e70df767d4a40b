/*
 * Asks the web service which releases hold a disc id and copies the library's object tree into
 * plain values, from release to medium to track. The lists and objects in that tree are reached
 * through pointers that may be null, so each level checks before it descends, and a missing list
 * becomes an empty vector. QueryReleases does the copying while the metadata object is alive, and
 * turns the exceptions it catches into a sentence in the answer's error.
 */
#include "platform/lookup/musicbrainz_query.h"

#include <musicbrainz5/Artist.h>
#include <musicbrainz5/ArtistCredit.h>
#include <musicbrainz5/Disc.h>
#include <musicbrainz5/HTTPFetch.h>
#include <musicbrainz5/Medium.h>
#include <musicbrainz5/Metadata.h>
#include <musicbrainz5/NameCredit.h>
#include <musicbrainz5/Query.h>
#include <musicbrainz5/Recording.h>
#include <musicbrainz5/Release.h>
#include <musicbrainz5/Track.h>

namespace kestrel::platform {

namespace {

namespace mb = MusicBrainz5;

// "A feat. B": each credited name (or the artist's own) with its join phrase.
std::string CreditText(const mb::CArtistCredit* credit) {
  // The join phrase carries its own spaces: "A" with " feat. " followed by "B" with an empty
  // phrase gives "A feat. B". A missing credit gives "", which TrackOf takes as a sign to try the
  // recording.
  std::string text;
  if (credit == nullptr || credit->NameCreditList() == nullptr) return text;
  const mb::CNameCreditList& names = *credit->NameCreditList();
  for (int i = 0; i < names.NumItems(); ++i) {
    const mb::CNameCredit* name = names.Item(i);
    if (name == nullptr) continue;
    std::string shown = name->Name();
    if (shown.empty() && name->Artist() != nullptr) shown = name->Artist()->Name();
    text += shown + name->JoinPhrase();
  }
  return text;
}

FoundTrack TrackOf(const mb::CTrack& track) {
  // The track's own values come first, since a release may print a title or credit that differs
  // from the recording's; the recording only fills what is empty.
  const mb::CRecording* recording = track.Recording();
  FoundTrack found{track.Position(), track.Title(), CreditText(track.ArtistCredit()), track.Length()};
  if (recording != nullptr) {
    if (found.title.empty()) found.title = recording->Title();
    if (found.artist.empty()) found.artist = CreditText(recording->ArtistCredit());
    // This may still leave 0, which the choice rates as an unknown length.
    if (found.length_ms <= 0) found.length_ms = recording->Length();
  }
  return found;
}

FoundMedium MediumOf(const mb::CMedium& medium) {
  FoundMedium found{medium.Position(), {}, {}};
  if (const mb::CDiscList* discs = medium.DiscList()) {
    for (int i = 0; i < discs->NumItems(); ++i)
      if (const mb::CDisc* disc = discs->Item(i)) found.disc_ids.push_back(disc->ID());
  }
  if (const mb::CTrackList* tracks = medium.TrackList()) {
    for (int i = 0; i < tracks->NumItems(); ++i)
      if (const mb::CTrack* track = tracks->Item(i)) found.tracks.push_back(TrackOf(*track));
  }
  return found;
}

FoundRelease ReleaseOf(const mb::CRelease& release) {
  FoundRelease found{release.ID(), release.Title(), CreditText(release.ArtistCredit()), release.Date(), {}};
  if (const mb::CMediumList* media = release.MediumList()) {
    for (int i = 0; i < media->NumItems(); ++i)
      if (const mb::CMedium* medium = media->Item(i)) found.media.push_back(MediumOf(*medium));
  }
  return found;
}

std::string HttpError(const mb::CQuery& query, const char* what) {
  // A code of 0 or less is no HTTP status, so the message then goes out without one.
  const int code = query.LastHTTPCode();
  return code > 0 ? std::string(what) + " (HTTP " + std::to_string(code) + ")" : what;
}

}  // namespace

// libmusicbrainz5 makes the last "-" a "/" and adds its own name and neon's.
std::string LookupUserAgent() { return "kestrel-" KESTREL_PROJECT_VERSION; }

QueryAnswer QueryReleases(const ServiceAddress& address, const std::string& disc_id) {
  // Declared outside the try block because a handler below asks it for the last HTTP code.
  mb::CQuery query(LookupUserAgent(), address.host, address.port);
  QueryAnswer answer;
  try {
    // "recordings" makes the answer include each medium's tracks and "artist-credits" the names.
    // Without "cdstubs" set to "no" the service could answer with a CD stub, which has no release
    // list.
    const mb::CMetadata metadata =
        query.Query("discid", disc_id, "", {{"inc", "recordings artist-credits"}, {"cdstubs", "no"}});
    const mb::CDisc* disc = metadata.Disc();
    if (disc == nullptr || disc->ReleaseList() == nullptr) {
      answer.error = "the answer is not a disc's list of releases";
      return answer;
    }
    const mb::CReleaseList& releases = *disc->ReleaseList();
    for (int i = 0; i < releases.NumItems(); ++i)
      if (const mb::CRelease* release = releases.Item(i)) answer.releases.push_back(ReleaseOf(*release));
    // An empty list counts as a failure too, so an empty error means at least one release.
    if (answer.releases.empty()) answer.error = "no release holds the disc";
  } catch (const mb::CResourceNotFoundError&) {
    answer.error = "the service does not know the disc";
  } catch (const mb::CConnectionError&) {
    answer.error = "cannot reach " + address.host + ":" + std::to_string(address.port);
  } catch (const mb::CTimeoutError&) {
    answer.error = "the service timed out";
  } catch (const mb::CExceptionBase&) {
    // This handler takes the library's remaining exceptions. It has to stay below the three
    // specific ones, which derive from the same base and would otherwise never be reached.
    answer.error = HttpError(query, "the service refused the request");
  } catch (const std::exception& e) {
    answer.error = std::string("the answer could not be read: ") + e.what();
  }
  return answer;
}

}  // namespace kestrel::platform
