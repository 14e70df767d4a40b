// An emulated SoundBlaster-family card on the I/O ports: the DSP (reset,
// version command E1h, read and write status) and the mixer's address and
// data ports. Mixer register 28h drives the gain of the CD audio the drive
// plays. The mixer registers are kept in a small state file across runs, so
// the CD volume stays where the user left it. It never produces sound itself.
// A Pro's mixer keeps three bits a channel: the low bit of each level is not
// heard, so levels 14 and 15 play alike and 0 and 1 are both silent.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/cd_gain.h"
#include "platform/machine/ports.h"

namespace kestrel::platform {

struct SoundBlasterModel {
  std::uint16_t base_port = 0x220;
  std::uint8_t dsp_major = 4;
  std::uint8_t dsp_minor = 5;
};

// KESTREL_SB: unset gives a SB16 (DSP 4.05) at 220h; "none" no card; a DSP
// version such as "1.05", "2.01", "3.02", "4.05" or "6.00" picks the type.
// nullopt for "none"; throws std::invalid_argument for anything else.
std::optional<SoundBlasterModel> ParseSoundBlasterSetting(const std::optional<std::string>& value);

class SoundBlaster final : public PortDevice {
 public:
  static constexpr std::uint8_t kCdVolumeRegister = 0x28;
  static constexpr std::uint8_t kDefaultCdVolume = 0xFF;  // both levels at 15: unity gain
  // A new Pro starts where its steps of 2 reach 0, and plays at unity there.
  static constexpr std::uint8_t kDefaultProCdVolume = 0xEE;
  static constexpr std::uint8_t kProDspMajor = 3;

  // `state_path` may be empty (no persistence); `gain` may be null. Throws
  // std::runtime_error when the state file is there but not a regular file.
  SoundBlaster(SoundBlasterModel model, std::string state_path, CdGain* gain);

  void Attach(Ports& ports);

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  std::uint8_t mixer(std::uint8_t reg) const { return mixer_[reg]; }
  const SoundBlasterModel& model() const { return model_; }

 private:
  void LoadState();
  void SaveState() const;
  void ApplyGain();
  int HeardLevel(int level) const;
  void DspCommand(std::uint8_t value);

  SoundBlasterModel model_;
  std::string state_path_;
  CdGain* gain_;
  std::array<std::uint8_t, 256> mixer_{};
  std::uint8_t mixer_address_ = 0;
  std::uint8_t reset_latch_ = 0;
  std::deque<std::uint8_t> read_queue_;
};

}  // namespace kestrel::platform
