// Opening a cue sheet with a parser of the caller's choice: the player's
// parse runs libcue in a child process; a fuzz target parses in-process to
// go fast.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/discs/cue_parse.h"
#include "platform/discs/disc_source.h"

namespace kestrel::platform {

using CueParser = std::function<bool(const std::string& text, CueParsedSheet& sheet, std::string& complaint)>;

std::unique_ptr<DiscSource> OpenCueSheetWith(const std::string& path, const CueParser& parse, std::string& error);

}  // namespace kestrel::platform
