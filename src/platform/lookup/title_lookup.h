// The lookup where a disc is opened: on the drive's worker, a disc the
// catalogue does not know yet gets what its own titles lack from the web
// service, within the lookup's bound, before the drive takes it in; a disc
// with an entry, a disc whose own titles are whole, and a drive with no disc
// are never sent.
#pragma once

#include <memory>
#include <string>

#include "platform/discs/disc_source.h"
#include "platform/lookup/disc_lookup.h"

namespace kestrel::platform {

class TitleLookup {
 public:
  // `config_path`: the configuration file whose catalogue says which discs are known.
  TitleLookup(LookupSettings settings, std::string config_path);

  // The source itself, or one that answers the merged titles. Blocks for at
  // most the lookup's bound.
  std::unique_ptr<DiscSource> Fill(std::unique_ptr<DiscSource> source);

 private:
  DiscLookup lookup_;
  std::string config_path_;
};

}  // namespace kestrel::platform
