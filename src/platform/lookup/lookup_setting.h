// Whether titles are looked up, and where: off unless the user turns it on,
// by KESTREL_LOOKUP=musicbrainz or by the line "Lookup=musicbrainz" in the
// configuration file's settings section (after the header, before the first
// line with a "["), where every save of the settings carries it along. The
// environment, when set, wins over the file. KESTREL_MUSICBRAINZ sets the
// service's address.
#pragma once

#include <optional>
#include <string>

#include "platform/lookup/disc_lookup.h"

namespace kestrel::platform {

// The settings section's "Lookup=" value of the file at `config_path`, "" when
// the file or the line is missing.
std::string LookupKeyOf(const std::string& config_path);

// nullopt when the lookup is off. An unknown KESTREL_LOOKUP value or a bad
// KESTREL_MUSICBRAINZ address turns it off with one line on stderr.
std::optional<LookupSettings> ChosenLookup(const char* lookup_env, const char* address_env,
                                           const std::string& config_path);

}  // namespace kestrel::platform
