/*
 * Builds the host's start-up options from environment variables, read through a lookup that the
 * caller passes in. A variable that is unset or empty leaves its option at the default; a value
 * that is not accepted throws std::runtime_error naming the variable, so the caller gets complete
 * options or none.
 */
#include <charconv>
#include <stdexcept>
#include <utility>

#include "platform/presenter/host.h"

namespace kestrel::platform {

namespace {

// The value of `name` among its two words; `value` is left as it is when unset or empty.
template <typename T>
void ReadChoice(const EnvironmentLookup& lookup, const char* name, std::pair<const char*, T> first,
                std::pair<const char*, T> second, T& value) {
  const auto word = lookup(name);
  if (!word || word->empty()) return;
  // The match is exact, case included: "Window" is not "window" and throws.
  if (*word == first.first) {
    value = first.second;
  } else if (*word == second.first) {
    value = second.second;
  } else {
    throw std::runtime_error(std::string(name) + " must be " + first.first + " or " + second.first + ", not '" + *word +
                             "'");
  }
}

}  // namespace

HostOptions HostOptionsFromEnvironment(const EnvironmentLookup& lookup) {
  HostOptions options;
  using Video = HostOptions::Video;
  using Frame = HostOptions::Frame;
  ReadChoice(lookup, "KESTREL_VIDEO", std::pair{"window", Video::kWindow}, std::pair{"headless", Video::kHeadless},
             options.video);
  ReadChoice(lookup, "KESTREL_FRAME", std::pair{"panel", Frame::kPanel}, std::pair{"screen", Frame::kScreen},
             options.frame);
  // The path is only stored here, so a wrong one does not fail in this function.
  if (const auto script = lookup("KESTREL_SCRIPT"); script && !script->empty()) options.script_path = *script;
  if (const auto scale = lookup("KESTREL_SCALE"); scale && !scale->empty()) {
    int value = 0;
    // from_chars skips no blanks and reports where it stopped: "4x" yields 4 but fails the end
    // test, while "9" is read whole and fails the range.
    const auto [end, ec] = std::from_chars(scale->data(), scale->data() + scale->size(), value);
    if (ec != std::errc{} || end != scale->data() + scale->size() || value < 1 || value > 8) {
      throw std::runtime_error("KESTREL_SCALE must be a whole number from 1 to 8, not '" + *scale + "'");
    }
    options.scale = value;
  }
  return options;
}

}  // namespace kestrel::platform
