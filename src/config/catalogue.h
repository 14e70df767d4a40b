// Finds the loaded disc's entry in the catalogue part of the configuration
// file, appending an empty one for a disc seen for the first time, and copies
// the disc and track titles into the player state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/context.h"

namespace kestrel::config {

// The entry's titles as the user typed them, in UTF-8 (a title written in
// the PC code page converted), the track titles with their apostrophes: the
// panel shows them in its code page, but the drive is told them whole.
struct CatalogueTitles {
  std::string discTitle;
  std::vector<std::string> trackTitles;  // tracks 1 to the last row read
};

CatalogueTitles LookUpCatalogue(Context& ctx);

// Titles are kept in the PC code page: valid UTF-8 is mapped to it,
// anything else is taken as it is. A character the code page lacks becomes
// its nearest there ("Ó" shows as "O", an en dash as "-"), "?" when nothing
// is near.
std::string DecodeTitle(std::string_view raw);
// The same for a line the file reader may have cut at its length limit: a
// character sequence broken off at the end is dropped, not taken as a sign
// that the text is not UTF-8.
std::string DecodeTitle(std::string_view raw, bool lineWasCut);
// The same title in UTF-8, every character kept.
std::string TitleInUtf8(std::string_view raw, bool lineWasCut);

}  // namespace kestrel::config
