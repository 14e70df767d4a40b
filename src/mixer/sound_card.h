// The SoundBlaster-family card: finding its DSP, the start-up report, and the
// CD volume on its mixer.
#pragma once

#include <cstdint>

#include "records/context.h"

namespace kestrel::mixer {

void DetectSoundCard(Context& ctx);
bool ResetDsp(Context& ctx);
void DspWrite(Context& ctx, std::uint8_t value);
std::uint8_t DspRead(Context& ctx);
std::uint8_t MixerRead(Context& ctx, std::uint8_t reg);
void MixerWrite(Context& ctx, std::uint8_t reg, std::uint8_t value);

}  // namespace kestrel::mixer
