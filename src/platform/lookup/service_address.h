// Where the web service is: musicbrainz.org by default, or what
// KESTREL_MUSICBRAINZ says as "http://host:port" (tests run a local server).
#pragma once

#include <optional>
#include <string>

namespace kestrel::platform {

struct ServiceAddress {
  std::string host = "musicbrainz.org";
  int port = 80;
};

// nullopt when `text` is not "http://host" or "http://host:port" with a port
// of 1..65535 and a host of letters, digits, '.', '-' or a bracketed IPv6.
std::optional<ServiceAddress> ParseServiceAddress(const std::string& text);

}  // namespace kestrel::platform
