// A line of a new disc's catalogue entry that holds a title the disc itself
// carries (a cue sheet's TITLE and PERFORMER, CD-Text), in the catalogue's
// own format: the key, "= ", then "Performer - Title". Those titles are
// outside input, so the line is made safe for the file first.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::config {

// `key` is "DiscTitle" or "Track " + k. Either text may be empty (a track
// whose performer is the disc's gets none); with both empty the line is the
// empty template line, key + "= ".
// Text that is not UTF-8 is taken as Windows-1252, which cue sheets from
// Windows rippers use. Control characters become blanks, the ends are
// trimmed, a bracketed text shaped like a disc's section line turns into
// parentheses (the lookup would take that line for the other disc's entry),
// and the line is cut at a character boundary to what the reader reads.
std::string DiscTitleLine(std::string_view key, std::string_view performer, std::string_view title);

}  // namespace kestrel::config
