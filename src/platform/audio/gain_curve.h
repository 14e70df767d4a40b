// The CD volume curve: a mixer level 0..15 to a linear factor in Q15. Level 0
// is silent, 15 is unity, and each step between is 2 dB, the step size of the
// sound card mixers this stands in for.
#pragma once

#include <cstdint>
#include <span>

namespace kestrel::platform {

inline constexpr int kGainUnity = 1 << 15;
inline constexpr int kMaxVolumeLevel = 15;

// Levels outside 0..15 are clamped.
int GainForLevel(int level);
// Scales interleaved stereo samples in place by the two Q15 factors.
void ApplyGain(std::span<std::int16_t> stereo, int left_gain, int right_gain);

}  // namespace kestrel::platform
