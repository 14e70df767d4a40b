// A disc's CD-Text, as libcdio has decoded it (in UTF-8), turned into the
// titles the disc carries. Drive thread only, like every libcdio call.
#pragma once

#include <cdio/cdtext.h>

#include "platform/discs/disc_source.h"
#include "platform/discs/disc_titles.h"

namespace kestrel::platform {

// The titles of the disc and of each track in `toc`, from the language block
// libcdio has selected (the first the disc lists); none for a null `text`.
DiscTitles CdTextTitles(const cdtext_t* text, const Toc& toc);

}  // namespace kestrel::platform
