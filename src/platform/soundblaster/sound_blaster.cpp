#include "platform/soundblaster/sound_blaster.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/os/kept_file.h"
#include "platform/os/regular_file.h"

namespace kestrel::platform {

namespace {

constexpr std::uint16_t kMixerAddress = 0x4;
constexpr std::uint16_t kMixerData = 0x5;
constexpr std::uint16_t kDspReset = 0x6;
constexpr std::uint16_t kDspReadData = 0xA;
constexpr std::uint16_t kDspWrite = 0xC;
constexpr std::uint16_t kDspReadStatus = 0xE;

constexpr std::uint8_t kDspResetAnswer = 0xAA;
constexpr std::uint8_t kDspVersionCommand = 0xE1;
constexpr std::uint8_t kMixerResetRegister = 0x00;
// The state file holds one hexadecimal level; anything larger is not ours.
constexpr std::size_t kMaxStateBytes = 64;

}  // namespace

std::optional<SoundBlasterModel> ParseSoundBlasterSetting(const std::optional<std::string>& value) {
  SoundBlasterModel model;
  if (!value || value->empty()) return model;
  if (*value == "none") return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  char tail = 0;
  if (std::sscanf(value->c_str(), "%u.%u%c", &major, &minor, &tail) != 2 || major > 255 || minor > 99) {
    throw std::invalid_argument("KESTREL_SB must be unset, \"none\" or a DSP version such as 4.05, not \"" + *value +
                                "\"");
  }
  model.dsp_major = static_cast<std::uint8_t>(major);
  model.dsp_minor = static_cast<std::uint8_t>(minor);
  return model;
}

SoundBlaster::SoundBlaster(SoundBlasterModel model, std::string state_path, CdGain* gain)
    : model_(model), state_path_(std::move(state_path)), gain_(gain) {
  mixer_[kCdVolumeRegister] = model_.dsp_major == kProDspMajor ? kDefaultProCdVolume : kDefaultCdVolume;
  LoadState();
  ApplyGain();
}

void SoundBlaster::Attach(Ports& ports) {
  ports.Claim(model_.base_port, static_cast<std::uint16_t>(model_.base_port + 0x0F), *this);
}

std::uint8_t SoundBlaster::In(std::uint16_t port) {
  switch (port - model_.base_port) {
    case kMixerData:
      return mixer_[mixer_address_];
    case kDspReadData: {
      if (read_queue_.empty()) return 0xFF;
      const std::uint8_t v = read_queue_.front();
      read_queue_.pop_front();
      return v;
    }
    case kDspWrite:
      return 0x7F;  // bit 7 clear: ready for a command
    case kDspReadStatus:
      return read_queue_.empty() ? 0x7F : 0xFF;
    default:
      return 0xFF;
  }
}

void SoundBlaster::Out(std::uint16_t port, std::uint8_t value) {
  switch (port - model_.base_port) {
    case kMixerAddress:
      mixer_address_ = value;
      break;
    case kMixerData:
      if (mixer_address_ == kMixerResetRegister) {
        // A mixer reset would lose the user's level; the card keeps it.
        break;
      }
      mixer_[mixer_address_] = value;
      if (mixer_address_ == kCdVolumeRegister) {
        ApplyGain();
        SaveState();
      }
      break;
    case kDspReset:
      // The DSP answers AAh after the reset line goes from 1 back to 0.
      if (reset_latch_ == 1 && value == 0) {
        read_queue_.clear();
        read_queue_.push_back(kDspResetAnswer);
      }
      reset_latch_ = value;
      break;
    case kDspWrite:
      DspCommand(value);
      break;
    default:
      break;
  }
}

void SoundBlaster::DspCommand(std::uint8_t value) {
  if (value == kDspVersionCommand) {
    read_queue_.push_back(model_.dsp_major);
    read_queue_.push_back(model_.dsp_minor);
  }
}

void SoundBlaster::ApplyGain() {
  if (gain_ == nullptr) return;
  const std::uint8_t v = mixer_[kCdVolumeRegister];
  gain_->SetCdVolume(HeardLevel(v >> 4), HeardLevel(v & 0x0F));
}

int SoundBlaster::HeardLevel(int level) const {
  if (model_.dsp_major != kProDspMajor) return level;
  // The top three bits of the level set the loudness; the curve's odd levels
  // stand for them, so the Pro's loudest is full and its lowest is silence.
  const int bits = level >> 1;
  return bits == 0 ? 0 : bits * 2 + 1;
}

void SoundBlaster::LoadState() {
  if (state_path_.empty()) return;
  std::string error;
  int cause = 0;
  if (!OpenRegularFile(state_path_, O_RDONLY, error, &cause).valid()) {
    // A FIFO or a device would be written over by the next volume change.
    if (cause == EINVAL) throw std::runtime_error(error + "; the mixer keeps its state in a plain file");
    return;  // none yet, or unreadable: the card's default level
  }
  RemoveStaleTemporaries(state_path_);
  std::string text;
  if (!ReadRegularFile(state_path_, kMaxStateBytes, text, error)) return;
  unsigned cd = 0;
  if (std::sscanf(text.c_str(), "%x", &cd) == 1 && cd <= 0xFF)
    mixer_[kCdVolumeRegister] = static_cast<std::uint8_t>(cd);
}

void SoundBlaster::SaveState() const {
  if (state_path_.empty()) return;
  char text[8];
  std::snprintf(text, sizeof text, "%02X\n", mixer_[kCdVolumeRegister]);
  // Replaced whole: a crash or a full disk never leaves half a file. A level
  // that cannot be kept is no reason to stop the music.
  ReplaceFileWhole(state_path_, text);
}

}  // namespace kestrel::platform
