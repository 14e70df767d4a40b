// Finds the loaded disc's entry in the catalogue part of the configuration
// file, appending an empty one for a disc seen for the first time, and copies
// the disc and track titles into the player state.
#pragma once

#include <string>
#include <string_view>

#include "records/context.h"

namespace kestrel::config {

void LookUpCatalogue(Context& ctx);

// Titles are kept in the PC code page: valid UTF-8 is mapped to it,
// anything else is taken as it is. A character the code page lacks becomes
// its nearest there ("Ó" shows as "O", an en dash as "-"), "?" when nothing
// is near.
std::string DecodeTitle(std::string_view raw);
// The same for a line the file reader may have cut at its length limit: a
// character sequence broken off at the end is dropped, not taken as a sign
// that the text is not UTF-8.
std::string DecodeTitle(std::string_view raw, bool lineWasCut);

}  // namespace kestrel::config
