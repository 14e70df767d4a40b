/*
 * Decides from two environment values and the configuration file whether titles are looked up, and
 * at which address. ChosenLookup turns to LookupKeyOf only when the environment gives no value. An
 * address that is unset or empty leaves the default one in LookupSettings.
 */
#include "platform/lookup/lookup_setting.h"

#include <cstdio>
#include <sstream>

#include "platform/os/regular_file.h"

namespace kestrel::platform {

namespace {

constexpr std::string_view kKey = "Lookup=";
constexpr std::string_view kMusicBrainz = "musicbrainz";
constexpr std::size_t kMaxConfigBytes = 64u << 20;

// Files with CRLF line ends leave a '\r' after getline, which would make the value differ from
// "musicbrainz".
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

}  // namespace

std::string LookupKeyOf(const std::string& config_path) {
  // Only a plain file: a FIFO or a device in its place must not hold the start.
  std::string content;
  std::string ignored;
  if (!ReadRegularFile(config_path, kMaxConfigBytes, content, ignored)) return "";
  std::istringstream file(content);
  std::string line;
  if (!std::getline(file, line)) return "";  // the program header
  // The first line with a '[' anywhere ends the scan, so a "Lookup=" line further down is not
  // seen. The key must start the line, and its first occurrence wins.
  while (std::getline(file, line) && line.find('[') == std::string::npos)
    if (line.rfind(kKey, 0) == 0) return Trimmed(line.substr(kKey.size()));
  return "";
}

std::optional<LookupSettings> ChosenLookup(const char* lookup_env, const char* address_env,
                                           const std::string& config_path) {
  // A variable that is set but empty still overrides the file, and turns the lookup off without a
  // message.
  const std::string wanted = lookup_env != nullptr ? lookup_env : LookupKeyOf(config_path);
  if (wanted != kMusicBrainz) {
    if (!wanted.empty() && wanted != "off")
      std::fprintf(stderr, "kstp: title lookup \"%s\" is unknown (\"musicbrainz\" or \"off\"); no lookup\n",
                   wanted.c_str());
    return std::nullopt;
  }
  LookupSettings settings;
  if (address_env != nullptr && *address_env != '\0') {
    const auto address = ParseServiceAddress(address_env);
    if (!address) {
      std::fprintf(stderr, "kstp: KESTREL_MUSICBRAINZ \"%s\" is not http://host:port; no lookup\n", address_env);
      return std::nullopt;
    }
    settings.address = *address;
  }
  return settings;
}

}  // namespace kestrel::platform
