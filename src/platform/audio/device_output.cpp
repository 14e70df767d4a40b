#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/audio/audio_backends.h"
#include "platform/audio/silent_fallback.h"

namespace kestrel::platform {
namespace {

// 46 ms a period. Through a sound server SDL makes the server's buffer one
// period too; at 256 frames a busy machine broke the sound about 150 times a
// minute, and the callback's rate is most of what playing costs. The first
// callback comes as the device opens (at a play), so a play from stopped does
// not wait a period, and a pause closes the device, so it is silent at once.
constexpr Uint16 kDeviceBufferFrames = 2048;
// What the device and the server behind it hold unheard: a period each.
constexpr std::size_t kFramesInFlight = 2 * std::size_t{kDeviceBufferFrames};
// Silence handed out after the stream's end that has certainly pushed the
// stream's last frames through to the listener.
constexpr std::uint64_t kDrainedAfterFrames = kFramesInFlight + kDeviceBufferFrames;

class DeviceOutput;

// One open device and what its callback needs to know: which device calls.
// Closing waits for the callback.
class SdlAudioDevice {
 public:
  struct Slot {
    DeviceOutput* output = nullptr;
    SDL_AudioDeviceID id = 0;
  };

  SdlAudioDevice() = default;
  explicit SdlAudioDevice(std::unique_ptr<Slot> slot) : slot_(std::move(slot)) {}
  SdlAudioDevice(SdlAudioDevice&& o) noexcept : slot_(std::move(o.slot_)) {}
  SdlAudioDevice& operator=(SdlAudioDevice&& o) noexcept {
    if (this != &o) {
      Close();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  ~SdlAudioDevice() { Close(); }

  SDL_AudioDeviceID id() const { return slot_ ? slot_->id : 0; }
  explicit operator bool() const { return id() != 0; }

 private:
  void Close() {
    if (slot_ && slot_->id != 0) SDL_CloseAudioDevice(slot_->id);
    slot_.reset();
  }

  std::unique_ptr<Slot> slot_;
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

class DeviceOutput final : public SilentFallback {
 public:
  explicit DeviceOutput(Clock& clock) : SilentFallback(clock) {}
  ~DeviceOutput() override {
    device_ = SdlAudioDevice();  // stop the callback before members go
    DropFallback();
  }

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
    SetLatency(kFramesInFlight, kDeviceBufferFrames);
    PrepareFallback();
    return true;
  }

  void SetActive(bool playing) override {
    SilentSetActive(playing);
    if (!playing) {
      if (!device_) return;
      if (FeedPaused()) {
        // Silent at once: what the device and the server still held is
        // dropped with it, and plays again on resume.
        CloseDevice();
      } else if (silent_run_frames_.load(std::memory_order_acquire) >= kDrainedAfterFrames) {
        CloseDevice();  // the play ran out and its end has been heard
      }
      return;
    }
    if (device_ && SDL_GetAudioDeviceStatus(device_.id()) == SDL_AUDIO_PLAYING) return;
    // The device went away (a sound server restarting, the default output
    // changing): what it held was never heard.
    if (device_) CloseDevice();
    if (!RetryDue()) return;
    LeaveSilence();
    std::string error;
    bool opened = false;
    {
      QuietStderr quiet;
      opened = OpenDevice(error);
    }
    if (!opened) {
      PlaySilently(error, "one opens");
      return;
    }
    Reached();
    SetLatency(kFramesInFlight, kDeviceBufferFrames);
  }

  Kind kind() const override { return Kind::kDevice; }

  void Fill(const SdlAudioDevice::Slot& slot, Uint8* stream, int len) {
    // SDL converts for us (no allowed-changes flags), so the buffer is S16 stereo.
    const std::span<std::int16_t> stereo(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 2);
    if (SDL_GetAudioDeviceStatus(slot.id) != SDL_AUDIO_PLAYING) {
      // A lost device keeps calling to keep time; the stream waits for the
      // next device instead, and the program's turn notices.
      std::fill(stereo.begin(), stereo.end(), std::int16_t{0});
      if (!lost_told_.exchange(true)) TellStreamEnd();
      return;
    }
    const std::size_t frames = stereo.size() / 2;
    const std::size_t real = Render(stereo);
    if (real > 0) {
      unheard_frames_.fetch_add(real, std::memory_order_acq_rel);
      silent_run_frames_.store(frames - real, std::memory_order_release);
      drained_told_.store(false, std::memory_order_release);
      return;
    }
    if (silent_run_frames_.fetch_add(frames, std::memory_order_acq_rel) + frames >= kDrainedAfterFrames &&
        !drained_told_.exchange(true)) {
      TellStreamEnd();  // the program's turn closes the device
    }
  }

 private:
  bool OpenDevice(std::string& error) {
    auto slot = std::make_unique<SdlAudioDevice::Slot>();
    slot->output = this;
    SDL_AudioSpec want{};
    want.freq = kCdSampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kDeviceBufferFrames;
    want.callback = &DeviceOutput::Callback;
    want.userdata = slot.get();
    SDL_AudioSpec have{};
    // Opened paused: the callback starts only once the slot knows its device.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
      error = std::string("no audio device: ") + SDL_GetError();
      return false;
    }
    slot->id = id;
    unheard_frames_.store(0, std::memory_order_release);
    silent_run_frames_.store(0, std::memory_order_release);
    drained_told_.store(false, std::memory_order_release);
    lost_told_.store(false, std::memory_order_release);
    device_ = SdlAudioDevice(std::move(slot));
    SDL_PauseAudioDevice(id, 0);
    return true;
  }

  // Closes the device and steps the stream back over what it handed out but
  // the listener never heard (at most what the device and server hold).
  void CloseDevice() {
    device_ = SdlAudioDevice();
    const std::uint64_t handed = unheard_frames_.exchange(0, std::memory_order_acq_rel);
    const std::uint64_t ran_silent = silent_run_frames_.load(std::memory_order_acquire);
    // Silence handed out after the stream's frames pushed them that far on.
    const std::uint64_t in_flight = ran_silent >= kFramesInFlight ? 0 : kFramesInFlight - ran_silent;
    Unhear(static_cast<std::size_t>(std::min(handed, in_flight)));
  }

  static void Callback(void* slot, Uint8* stream, int len) {
    const auto& s = *static_cast<const SdlAudioDevice::Slot*>(slot);
    s.output->Fill(s, stream, len);
  }

  struct AudioSubsystem {
    ~AudioSubsystem() {
      if (on) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool on = false;
  };
  AudioSubsystem subsystem_;
  SdlAudioDevice device_;  // after the subsystem: closed before it quits
  // Frames of the stream handed to the open device since it opened (or since
  // the last step back), and the silence handed out since its last frame.
  std::atomic<std::uint64_t> unheard_frames_{0};
  std::atomic<std::uint64_t> silent_run_frames_{0};
  std::atomic<bool> drained_told_{false};
  std::atomic<bool> lost_told_{false};
};

}  // namespace

std::unique_ptr<AudioOut> OpenDeviceOutput(Clock& clock, std::string& error) {
  auto out = std::make_unique<DeviceOutput>(clock);
  if (!out->Open(error)) return nullptr;
  return out;
}

}  // namespace kestrel::platform
