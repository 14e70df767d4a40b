#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/audio/audio_backends.h"

namespace kestrel::platform {
namespace {

// The smallest buffer that plays here without a break: the first sample of a
// play waits for at most one buffer (5.8 ms).
constexpr Uint16 kDeviceBufferFrames = 256;
// A device that has rested this long closes.
constexpr auto kCloseAfterRest = std::chrono::seconds(1);

// One open device; closing waits for the callback.
class SdlAudioDevice {
 public:
  SdlAudioDevice() = default;
  explicit SdlAudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  SdlAudioDevice(SdlAudioDevice&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SdlAudioDevice& operator=(SdlAudioDevice&& o) noexcept {
    if (this != &o) {
      Close();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ~SdlAudioDevice() { Close(); }

  SDL_AudioDeviceID id() const { return id_; }

 private:
  void Close() {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = 0;
  }

  SDL_AudioDeviceID id_ = 0;
};

// ALSA and PulseAudio write their complaints about a machine without sound
// straight to stderr, which is the player's console. They are kept off it
// while the device is opened, unless KESTREL_DEBUG asks for them.
class QuietStderr {
 public:
  QuietStderr() {
    if (std::getenv("KESTREL_DEBUG") != nullptr) return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
      if (null >= 0) ::close(null);
      Restore();
      return;
    }
    ::close(null);
  }
  ~QuietStderr() { Restore(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

class DeviceOutput final : public AudioOut {
 public:
  DeviceOutput() = default;
  ~DeviceOutput() override { device_ = SdlAudioDevice(); }  // stop the callback before members go

  // Makes sure a device opens (else the output is silent and clock-paced),
  // then rests until something plays.
  bool Open(std::string& error) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = std::string("no audio: ") + SDL_GetError();
      return false;
    }
    subsystem_.on = true;
    if (!OpenDevice(error)) return false;
    device_ = SdlAudioDevice();
    return true;
  }

  void SetActive(bool playing) override {
    if (!playing) {
      // What the device holds still plays out before it closes, so a pause
      // and a resume lose nothing, and a quick next play finds it open.
      if (device_.id() == 0) return;
      const auto now = std::chrono::steady_clock::now();
      if (!rest_since_) {
        rest_since_ = now;
      } else if (now - *rest_since_ >= kCloseAfterRest) {
        device_ = SdlAudioDevice();
        rest_since_.reset();
      }
      return;
    }
    rest_since_.reset();
    if (device_.id() != 0) return;
    QuietStderr quiet;
    std::string error;
    if (!OpenDevice(error) && !reported_) {
      reported_ = true;
      std::fprintf(stderr, "kstp: the audio device would not open again: %s\n", error.c_str());
    }
  }

  Kind kind() const override { return Kind::kDevice; }

 private:
  bool OpenDevice(std::string& error) {
    SDL_AudioSpec want{};
    want.freq = kCdSampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kDeviceBufferFrames;
    want.callback = &DeviceOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
      error = std::string("no audio device: ") + SDL_GetError();
      return false;
    }
    device_ = SdlAudioDevice(id);
    SDL_PauseAudioDevice(id, 0);
    return true;
  }

  static void Callback(void* self, Uint8* stream, int len) {
    // SDL converts for us (no allowed-changes flags), so the buffer is S16 stereo.
    auto* samples = reinterpret_cast<std::int16_t*>(stream);
    static_cast<DeviceOutput*>(self)->Render(std::span<std::int16_t>(samples, static_cast<std::size_t>(len) / 2));
  }

  struct AudioSubsystem {
    ~AudioSubsystem() {
      if (on) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool on = false;
  };
  AudioSubsystem subsystem_;
  SdlAudioDevice device_;  // after the subsystem: closed before it quits
  std::optional<std::chrono::steady_clock::time_point> rest_since_;
  bool reported_ = false;
};

}  // namespace

std::unique_ptr<AudioOut> OpenDeviceOutput(std::string& error) {
  auto out = std::make_unique<DeviceOutput>();
  if (!out->Open(error)) return nullptr;
  return out;
}

}  // namespace kestrel::platform
