/*
 * Turns mixer levels into Q15 factors through a table built on the first lookup, and scales
 * samples by such factors in fixed point.
 */
#include "platform/audio/gain_curve.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrel::platform {
namespace {

constexpr double kDbPerStep = 2.0;

std::array<int, kMaxVolumeLevel + 1> MakeTable() {
  std::array<int, kMaxVolumeLevel + 1> table{};
  // Starts at 1 so entry 0 keeps the zero from `{}`; the formula would give it -30 dB, a gain of
  // about 1036.
  for (int level = 1; level <= kMaxVolumeLevel; ++level) {
    const double db = -kDbPerStep * (kMaxVolumeLevel - level);
    table[static_cast<std::size_t>(level)] = static_cast<int>(std::lround(kGainUnity * std::pow(10.0, db / 20.0)));
  }
  return table;
}

}  // namespace

int GainForLevel(int level) {
  static const std::array<int, kMaxVolumeLevel + 1> table = MakeTable();
  return table[static_cast<std::size_t>(std::clamp(level, 0, kMaxVolumeLevel))];
}

void ApplyGain(std::span<std::int16_t> stereo, int left_gain, int right_gain) {
  if (left_gain == kGainUnity && right_gain == kGainUnity) return;
  // Testing i + 1 lets an empty span fall through and leaves an odd last sample unscaled.
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    // Gains never exceed unity, so the product stays inside 16 bits.
    stereo[i] = static_cast<std::int16_t>((stereo[i] * left_gain) >> 15);
    stereo[i + 1] = static_cast<std::int16_t>((stereo[i + 1] * right_gain) >> 15);
  }
}

}  // namespace kestrel::platform
