#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/audio/audio_backends.h"
#include "platform/os/process_end.h"

namespace kestrel::platform {
namespace {

constexpr std::size_t kChunkFrames = 1024;
constexpr std::int64_t kTickMs = 10;
// After a stall of the real clock (a suspended process) catch up at most this
// much, rather than racing through the gap.
constexpr std::int64_t kMaxCatchUpFrames = kCdSampleRate / 2;

// Consumes the stream at the clock's pace; the frames that came from the
// stream go to the WAV file, when there is one.
class PacedOutput final : public AudioOut {
 public:
  PacedOutput(Clock& clock, std::unique_ptr<WavWriter> wav)
      : clock_(clock), wav_(std::move(wav)), start_ms_(clock.NowMs()) {}

  ~PacedOutput() override {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    if (alive_) {
      std::lock_guard lock(alive_->mutex);
      alive_->output = nullptr;
    }
  }

  void Start() {
    if (auto* virtual_clock = dynamic_cast<VirtualClock*>(&clock_)) {
      alive_ = std::make_shared<Alive>();
      alive_->output = this;
      // The clock keeps its listeners for ever; this one outlives the output
      // harmlessly through the shared flag.
      virtual_clock->AddListener([alive = alive_](std::int64_t now_ms) {
        std::lock_guard lock(alive->mutex);
        if (alive->output != nullptr) alive->output->CatchUp(now_ms, false);
      });
    } else {
      thread_ = std::thread([this] { Run(); });
    }
  }

  Kind kind() const override { return wav_ ? Kind::kWavFile : Kind::kSilent; }

  // On the real clock only: the virtual clock has no thread to rest.
  void SetActive(bool playing) override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      if (playing == active_) return;
      active_ = playing;
      // Time spent resting is not owed to the stream.
      if (playing) resume_at_ms_ = clock_.NowMs();
    }
    wake_.notify_all();
  }

 private:
  struct Alive {
    std::mutex mutex;
    PacedOutput* output = nullptr;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (active_) {
        wake_.wait_for(lock, std::chrono::milliseconds(kTickMs));
      } else {
        wake_.wait(lock, [&] { return stopping_ || active_; });
      }
      if (stopping_) break;
      if (resume_at_ms_) {
        consumed_ = (*resume_at_ms_ - start_ms_) * kCdSampleRate / 1000;
        resume_at_ms_.reset();
      }
      lock.unlock();
      CatchUp(clock_.NowMs(), true);
      lock.lock();
    }
  }

  void CatchUp(std::int64_t now_ms, bool cap) {
    const std::int64_t due_total = (now_ms - start_ms_) * kCdSampleRate / 1000;
    std::int64_t due = due_total - consumed_;
    if (cap && due > kMaxCatchUpFrames) {
      consumed_ += due - kMaxCatchUpFrames;
      due = kMaxCatchUpFrames;
    }
    while (due > 0) {
      const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(due, kChunkFrames));
      const std::span<std::int16_t> chunk(buffer_.data(), frames * 2);
      const std::size_t real = Render(chunk);
      if (wav_ && real > 0 && !wav_->Write(chunk.first(real * 2)) && !write_failed_) {
        // A full disk cuts the recording short: say so once, beside the
        // console, and end the player, since what it records is incomplete.
        write_failed_ = true;
        std::fprintf(stderr, "kstp: KESTREL_WAV: the recording could not be written whole (%s); the player ends\n",
                     wav_->error().c_str());
        RequestFailedEnd();
      }
      consumed_ += static_cast<std::int64_t>(frames);
      due -= static_cast<std::int64_t>(frames);
    }
  }

  Clock& clock_;
  std::unique_ptr<WavWriter> wav_;
  const std::int64_t start_ms_;
  std::int64_t consumed_ = 0;  // frames of time consumed, stream or silence
  bool write_failed_ = false;
  std::array<std::int16_t, kChunkFrames * 2> buffer_{};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool active_ = true;                        // until told otherwise
  std::optional<std::int64_t> resume_at_ms_;  // a rest just ended here
  std::thread thread_;
  std::shared_ptr<Alive> alive_;
};

}  // namespace

std::unique_ptr<AudioOut> MakePacedOutput(Clock& clock, std::unique_ptr<WavWriter> wav) {
  auto out = std::make_unique<PacedOutput>(clock, std::move(wav));
  out->Start();
  return out;
}

}  // namespace kestrel::platform
