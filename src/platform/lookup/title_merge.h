// The disc's own titles (CD-Text, a cue sheet: the publisher's) win over
// those a lookup found; the lookup fills only what the disc lacks, field by
// field.
#pragma once

#include "platform/discs/disc_titles.h"

namespace kestrel::platform {

DiscTitles MergeTitles(const DiscTitles& own, const DiscTitles& found);

}  // namespace kestrel::platform
