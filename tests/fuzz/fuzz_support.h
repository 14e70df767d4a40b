// Seeded random input for the fuzz tests, and reference readings of the
// configuration file written from its documented format, not from the code.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::fuzz {

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}

  // 0 .. n - 1
  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  char Byte() { return static_cast<char>(Below(256)); }
  std::string Bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(Byte());
    return s;
  }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[Below(from.size())];
  }

 private:
  std::mt19937 engine_;
};

// The lines of a file as the player reads them: each ends at CR LF, LF or a
// lone CR, cut to 255 characters; a last line without a line end is a line too.
inline std::vector<std::string> ReadLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", at);
    std::string line(bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (line.size() > 255) line.resize(255);
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    at = end + 1;
    if (bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

// A setting's number: optional leading spaces, an optional "+" or "-", then
// decimal digits or "$" and hexadecimal digits, nothing after, -32768..32767.
inline std::optional<std::int16_t> ReferenceSettingNumber(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  const std::string_view digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  if (text.empty() || text.find_first_not_of(digits) != std::string_view::npos) return std::nullopt;
  // Leading zeros never change the value; without them a long run is simply too big.
  const std::size_t first = text.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  if (text.size() > 6) return std::nullopt;
  long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

// A configuration file as a user's editor, a crash or a stray tool may leave
// it: lines from `pool` and from a few kinds of noise, mixed line ends, now
// and then a last line without one.
inline std::string RandomConfigFile(Random& random, const std::vector<std::string>& pool) {
  std::string file;
  const std::size_t lines = random.Below(14);
  for (std::size_t i = 0; i < lines; ++i) {
    switch (random.Below(8)) {
      case 0:
        file += random.Bytes(random.Below(40));
        break;
      case 1: {  // over-long: what lies past character 255 is never read
        std::string line(static_cast<std::size_t>(random.Between(250, 300)),
                         static_cast<char>(random.Between(32, 126)));
        line.replace(random.Below(line.size()), 0, random.Pick(pool));
        file += line;
        break;
      }
      default:
        file += random.Pick(pool);
        break;
    }
    const std::size_t end = random.Below(10);
    file += end < 7 ? "\r\n" : end < 9 ? "\n" : "\r";
  }
  if (!file.empty() && random.OneIn(4))
    file.resize(file.size() - 1 - random.Below(std::min<std::size_t>(file.size(), 3)));
  return file;
}

}  // namespace kestrel::fuzz
