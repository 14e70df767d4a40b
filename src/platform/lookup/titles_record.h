// The lookup's answer as bytes, so a child process can hand it to its
// parent: the failure's reason and the titles, each field as its decimal
// length, ':' and its bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/discs/disc_titles.h"

namespace kestrel::platform {

struct LookupAnswer {
  DiscTitles titles;
  std::string error;  // "" when the titles are what the service said
};

std::string EncodeAnswer(const LookupAnswer& answer);
// nullopt for bytes EncodeAnswer did not write (cut short, a field too long).
std::optional<LookupAnswer> DecodeAnswer(std::string_view bytes);

}  // namespace kestrel::platform
