// The outputs behind AudioOut::Create.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio_out.h"
#include "platform/audio/wav_writer.h"

namespace kestrel::platform {

// nullptr with `error` set when SDL has no audio device to give. While a
// device that went away cannot be opened again, the output plays silently at
// `clock`'s pace.
std::unique_ptr<AudioOut> OpenDeviceOutput(Clock& clock, std::string& error);
// The same through a PulseAudio server (or PipeWire's PulseAudio service) by
// libpulse itself; nullptr with `error` set when no server answers.
std::unique_ptr<AudioOut> OpenPulseOutput(Clock& clock, std::string& error);
// Clock-paced: writes to `wav` when there is one, else discards.
std::unique_ptr<AudioOut> MakePacedOutput(Clock& clock, std::unique_ptr<WavWriter> wav);

}  // namespace kestrel::platform
