#include "config/catalogue.h"

#include <algorithm>
#include <string>

#include "config/config_file.h"
#include "config/disc_title_line.h"

namespace kestrel::config {

namespace {

// Fixed code locations for the fatal error report, one per call site that can fail.
namespace site {
constexpr std::uint32_t kOpenToSearch = 0x0A5C'0031;
constexpr std::uint32_t kReadWhileSearching = 0x0A5C'0058;
constexpr std::uint32_t kCloseBeforeAppend = 0x0A5C'0092;
constexpr std::uint32_t kOpenToAppend = 0x0A5C'00A7;
constexpr std::uint32_t kWriteEntry = 0x0A5C'00C9;
constexpr std::uint32_t kCloseAfterAppend = 0x0A5C'0161;
constexpr std::uint32_t kOpenToRead = 0x0A5C'0176;
constexpr std::uint32_t kReadSearchingAgain = 0x0A5C'019B;
constexpr std::uint32_t kReadTitle = 0x0A5C'01D4;
constexpr std::uint32_t kCloseAfterRead = 0x0A5C'0287;
}  // namespace site

// The configuration file during one lookup: every failure ends the program
// with the fatal error report at the call site's location.
struct CatalogueFile {
  Context& ctx;
  platform::TextFile& file;

  void Check(int error, std::uint32_t location) {
    if (error != 0) ctx.runtime.RunError(error, location);
  }

  // Reads from the start until a line contains `section` or the file ends;
  // returns the line the search stopped at.
  std::string Search(const std::string& section, std::uint32_t openSite, std::uint32_t readSite) {
    Check(file.Reset(), openSite);
    std::string line;
    while (line.find(section) == std::string::npos && !file.Eof()) Check(file.ReadLine(line), readSite);
    return line;
  }

  std::string ReadLine() {
    std::string line;
    Check(file.ReadLine(line), site::kReadTitle);
    return line;
  }

  void WriteLine(std::string_view line) { Check(file.WriteLine(line), site::kWriteEntry); }
};

// The text after the first "=", or the whole line when it has none.
std::string_view ValueOf(std::string_view line) {
  const auto equals = line.find('=');
  return equals == std::string_view::npos ? line : line.substr(equals + 1);
}

bool MayBeCut(const std::string& line) { return line.size() >= kMaxText; }

const platform::TrackTitles* TitlesOfTrack(const platform::DiscTitles& titles, int number) {
  for (const platform::TrackTitles& t : titles.tracks)
    if (t.number == number) return &t;
  return nullptr;
}

// A track's line names its performer only where it is not the disc's, so a
// one-artist album reads "Song" and a compilation "Artist - Song".
std::string TrackLine(const platform::DiscTitles& titles, int k) {
  const std::string key = "Track " + std::to_string(k);
  const platform::TrackTitles* track = TitlesOfTrack(titles, k);
  if (track == nullptr) return key + "= ";
  const bool ownPerformer = track->performer != titles.performer;
  return DiscTitleLine(key, ownPerformer ? track->performer : "", track->title);
}

}  // namespace

CatalogueTitles LookUpCatalogue(Context& ctx) {
  PlayerState& player = ctx.player;
  CatalogueFile file{ctx, ctx.config.configFile};
  const std::string section = "[" + player.discId + "]";
  // The rows titles are read into; a first-seen disc's template lists the same
  // tracks, so the k-th line after the disc title is always track k's.
  const int lastRow = std::min<int>(player.discInfo.lastTrack, kLastTrackRow);

  bool mayWrite = true;
  {
    // Another player filing the same disc, or saving, waits: the entry is
    // appended once, and no save in between drops it. The file is replaced
    // whole by the append, so no reader ever sees half an entry.
    const platform::FolderLock lock = LockConfigFolder(ctx);
    mayWrite = MayWrite(ctx, lock);
    if (mayWrite && file.Search(section, site::kOpenToSearch, site::kReadWhileSearching) != section) {
      file.Check(file.file.Close(), site::kCloseBeforeAppend);
      file.Check(file.file.Append(), site::kOpenToAppend);
      file.WriteLine("");  // also ends a last line that had no line end
      file.WriteLine(section);
      // A new entry starts with the titles the disc carries, if any; from
      // then on the entry is the user's.
      const platform::DiscTitles titles = ctx.runtime.LoadedDiscTitles().value_or(platform::DiscTitles{});
      file.WriteLine(DiscTitleLine("DiscTitle", titles.performer, titles.title));
      for (int k = kFirstTrackRow; k <= lastRow; ++k) file.WriteLine(TrackLine(titles, k));
      file.Check(file.file.Close(), site::kCloseAfterAppend);
    }
  }

  CatalogueTitles whole;
  // A run that cannot save may have no file at all: the disc has no titles.
  if (!mayWrite && file.file.Reset() != 0) {
    player.discTitle.clear();
    for (int k = kFirstTrackRow; k <= lastRow; ++k) {
      player.trackTable[k].title.clear();
      whole.trackTitles.emplace_back();
    }
    return whole;
  }
  file.Search(section, site::kOpenToRead, site::kReadSearchingAgain);
  const std::string discLine = file.ReadLine();
  player.discTitle = DecodeTitle(ValueOf(discLine), MayBeCut(discLine));
  whole.discTitle = TitleInUtf8(ValueOf(discLine), MayBeCut(discLine));
  for (int k = kFirstTrackRow; k <= lastRow; ++k) {
    const std::string line = file.ReadLine();
    std::string title(ValueOf(line));
    std::replace(title.begin(), title.end(), '"', '\'');
    player.trackTable[k].title = DecodeTitle(title, MayBeCut(line));
    whole.trackTitles.push_back(TitleInUtf8(title, MayBeCut(line)));
  }
  file.Check(file.file.Close(), site::kCloseAfterRead);
  return whole;
}

}  // namespace kestrel::config
