/*
 * Reads a cue sheet's text line by line and records, for each TRACK line, the file and type its
 * audio comes from and any silence to add before it. ScanCueText splits each line into words and
 * keeps the latest FILE line as running state, which TRACK and INDEX 01 lines copy into the newest
 * track. Times go through ParseCueTime, which takes only a whole mm:ss:ff and answers -1 to
 * anything else.
 */
#include "platform/discs/cue_text.h"

#include <cctype>

namespace kestrel::platform {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Words of one line; a quoted word runs to the closing quote (a backslash
// keeps the next character inside it) and loses its quotes.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        // The backslash is stored too, so an escaped quote stays in the word as two characters.
        if (line[i] == '\\' && i + 1 < line.size()) word += line[i++];
        word += line[i++];
      }
      ++i;
    } else {
      while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// "03" as 3; -1 for anything but one to three digits.
int TrackNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return -1;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::int64_t ParseCueTime(std::string_view text) {
  std::int64_t parts[3] = {0, 0, 0};
  int part = 0;
  bool digit_seen = false;
  for (char c : text) {
    if (c == ':') {
      // Each part needs a digit before its colon, so "1::2" fails; the count is tested here so
      // that parts is not indexed past 2.
      if (!digit_seen || ++part > 2) return -1;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      // Refuses a long run of digits well before the value could overflow.
      if (parts[part] > 100000) return -1;
      parts[part] = parts[part] * 10 + (c - '0');
      digit_seen = true;
    } else {
      return -1;
    }
  }
  if (part != 2 || !digit_seen || parts[1] > 59 || parts[2] > 74) return -1;
  // "03:25:10" is (3 * 60 + 25) * 75 + 10 = 15385.
  return (parts[0] * 60 + parts[1]) * 75 + parts[2];
}

std::vector<CueTextTrack> ScanCueText(std::string_view text) {
  std::vector<CueTextTrack> tracks;
  std::string file;
  bool motorola = false;
  bool declared_raw = false;
  std::string index0_file;
  bool index0_seen = false;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // npos + 1 would wrap to 0 and scan the last line forever, so that line is handled apart.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string& keyword = words[0];
    if (EqualsNoCase(keyword, "FILE") && words.size() >= 2) {
      file = words[1];
      motorola = words.size() >= 3 && EqualsNoCase(words.back(), "MOTOROLA");
      declared_raw = motorola || (words.size() >= 3 && EqualsNoCase(words.back(), "BINARY"));
    } else if (EqualsNoCase(keyword, "TRACK")) {
      // File and type are provisional: a FILE line may still come before INDEX 01, which then
      // overwrites them.
      tracks.push_back(CueTextTrack{TrackNumber(words.size() >= 2 ? words[1] : ""), line_number, file, motorola,
                                    declared_raw, false, 0});
      index0_seen = false;
    } else if (tracks.empty()) {
      // An INDEX or PREGAP before the first TRACK belongs to no track, and tracks.back() below
      // needs one.
      continue;
    } else if (EqualsNoCase(keyword, "PREGAP") && words.size() >= 2) {
      std::int64_t frames = ParseCueTime(words[1]);
      if (frames > 0) tracks.back().pregap_frames = frames;
    } else if (EqualsNoCase(keyword, "INDEX") && words.size() >= 2) {
      if (words[1] == "0" || words[1] == "00") {
        index0_file = file;
        index0_seen = true;
      } else if (words[1] == "1" || words[1] == "01") {
        tracks.back().file = file;
        tracks.back().motorola = motorola;
        tracks.back().declared_raw = declared_raw;
        // INDEX 00 under a.wav, then FILE b.wav, then INDEX 01 gives true.
        tracks.back().index0_in_other_file = index0_seen && index0_file != file;
      }
    }
  }
  return tracks;
}

}  // namespace kestrel::platform
