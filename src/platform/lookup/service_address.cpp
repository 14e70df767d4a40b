/*
 * Takes an address apart from the outside in: the scheme, one trailing slash, a character check on
 * the rest, then the port after the last colon outside brackets. A path fails the character check
 * because '/' is not allowed.
 */
#include "platform/lookup/service_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kestrel::platform {

namespace {

bool IsHostCharacter(char c) {
  // std::isalnum is undefined for negative values, hence the cast for bytes above 0x7F.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::optional<ServiceAddress> ParseServiceAddress(const std::string& text) {
  const std::string scheme = "http://";
  if (text.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = text.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), IsHostCharacter)) return std::nullopt;

  ServiceAddress address{rest, 80};
  const auto close = rest.rfind(']');
  const auto colon = rest.rfind(':');
  // A colon before the ']' belongs to the IPv6 address: "[::1]:5000" splits into "[::1]" and 5000,
  // while "[::1]" keeps port 80.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    const std::string port = rest.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The number must fill the whole text, so "80x" fails, as does an empty port.
    if (error != std::errc{} || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
    address = {rest.substr(0, colon), value};
  }
  if (address.host.empty()) return std::nullopt;
  const bool bracketed = address.host.front() == '[';
  if ((bracketed != (address.host.back() == ']'))) return std::nullopt;
  // Refuses an IPv6 address without brackets, such as "::1:5000", whose split leaves "::1" as the
  // host.
  if (!bracketed && address.host.find_first_of(":[]") != std::string::npos) return std::nullopt;
  return address;
}

}  // namespace kestrel::platform
