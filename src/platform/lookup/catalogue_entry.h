// Whether the catalogue already holds a disc, asked before the disc is
// looked up, so that a disc with an entry is never sent. The id is the one
// the program files the disc under: the last track in two hex digits, then
// the lead-out's Red Book address (minute, second, frame bytes) in six.
#pragma once

#include <string>

#include "platform/discs/disc_source.h"

namespace kestrel::platform {

std::string CatalogueDiscId(const Toc& toc);

// True when a line of the file at `config_path` is the entry's header
// "[ID]"; a file that cannot be read holds nothing.
bool CatalogueHasEntry(const std::string& config_path, const std::string& disc_id);

}  // namespace kestrel::platform
