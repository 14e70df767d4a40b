/*
 * Derives a disc id from a table of contents and looks for it in a configuration file as a line of
 * the form "[id]". The id is four hexadecimal fields: last track, then the lead-out's minute,
 * second and frame.
 */
#include "platform/lookup/catalogue_entry.h"

#include <cstdio>
#include <sstream>

#include "platform/os/regular_file.h"

namespace kestrel::platform {

std::string CatalogueDiscId(const Toc& toc) {
  // There are 75 frames to a second: 13650 frames are 3 min 2 s 0 frames, so with last track 12
  // the id is 0C030200.
  const std::int64_t frames = static_cast<std::int64_t>(toc.leadout_lsn) + kFramesBeforeLsn0;
  const std::int64_t minute = frames / (60 * 75);
  const std::int64_t second = (frames / 75) % 60;
  const std::int64_t frame = frames % 75;
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", toc.last_track & 0xFF, static_cast<unsigned>(minute & 0xFF),
                static_cast<unsigned>(second), static_cast<unsigned>(frame));
  return text;
}

bool CatalogueHasEntry(const std::string& config_path, const std::string& disc_id) {
  // Only a plain file: a FIFO or a device in its place holds no entry.
  std::string content;
  std::string ignored;
  // An unreadable file counts as having no entry, and the reason is dropped.
  if (!ReadRegularFile(config_path, 64u << 20, content, ignored)) return false;
  std::istringstream in(content);
  const std::string header = "[" + disc_id + "]";
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line == header) return true;
  }
  return false;
}

}  // namespace kestrel::platform
