// Playing through a PulseAudio server (or PipeWire's PulseAudio service)
// with libpulse itself, which SDL's driver cannot match on three counts: its
// stream cannot be corked, so every play would open a new one; closing it
// sleeps two periods on the caller while the server plays out what it holds,
// so a pause is neither silent at once nor free; and it leaves the server's
// request size to a quarter of the buffer, four wake-ups a period. Here one
// stream is opened corked and kept: Play uncorks it, a pause corks and
// flushes it (silent at once, and what the server held plays again on
// resume), and the server asks for half a buffer at a time.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/audio/audio_backends.h"
#include "platform/audio/silent_fallback.h"

namespace kestrel::platform {
namespace {

// 186 ms held by the server, asked for 93 ms at a time: about 11 wake-ups a
// second while playing. A pause flushes, so only the CD volume (applied as
// the samples are handed out) lags by as much.
constexpr std::size_t kBufferFrames = 8192;
constexpr std::size_t kRequestFrames = kBufferFrames / 2;
// Playing starts once the server holds this much: a play's first read (8
// sectors), so the next read has 107 ms to come in.
constexpr std::size_t kStartFrames = 8 * kFramesPerSector;
constexpr std::size_t kBytesPerFrame = 4;
// While a play waits for the read-ahead, the feed is asked again: every
// 100 us for the first 2 ms (a play's first read is on its way, and the first
// sound waits for it), then less and less often.
constexpr pa_usec_t kQuickRetryUsec = 100;
constexpr int kQuickRetries = 20;
constexpr pa_usec_t kLongestRetryUsec = 8000;
// The server's count at a pause was seen 8 frames short of what it had not
// played: the step back goes this much further, heard twice rather than lost.
constexpr std::uint64_t kStepBackMargin = 256;
// A server that does not answer in this time counts as gone.
constexpr pa_usec_t kAnswerUsec = 2'000'000;

class ProplistHolder {
 public:
  ProplistHolder() : list_(pa_proplist_new()) {
    pa_proplist_sets(list_, PA_PROP_APPLICATION_NAME, "Kestrel");
    pa_proplist_sets(list_, PA_PROP_APPLICATION_ID, "kestrel");
    pa_proplist_sets(list_, PA_PROP_APPLICATION_ICON_NAME, "kestrel");
    pa_proplist_sets(list_, PA_PROP_MEDIA_ROLE, "music");
  }
  ~ProplistHolder() { pa_proplist_free(list_); }
  ProplistHolder(const ProplistHolder&) = delete;
  ProplistHolder& operator=(const ProplistHolder&) = delete;
  pa_proplist* get() const { return list_; }

 private:
  pa_proplist* list_;
};

// The server connection and its one stream, worked from the mainloop's
// thread; every method but the constructor expects the mainloop's lock.
class PulseOutput final : public SilentFallback {
 public:
  explicit PulseOutput(Clock& clock) : SilentFallback(clock), loop_(pa_threaded_mainloop_new()) {}
  ~PulseOutput() override {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_stop(loop_);
    Disconnect();
    pa_threaded_mainloop_free(loop_);
    DropFallback();
  }

  bool Open(std::string& error) {
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
      error = "no PulseAudio mainloop";
      return false;
    }
    Lock lock(loop_);
    if (!Connect(error)) return false;
    PrepareFallback();
    SetLatency(kBufferFrames, kRequestFrames);
    return true;
  }

  Kind kind() const override { return Kind::kDevice; }

  void SetActive(bool playing) override {
    SilentSetActive(playing);
    Lock lock(loop_);
    if (!playing) {
      if (stream_ == nullptr || corked_) return;
      if (FeedPaused()) {
        Pause();
      } else if (drained_) {
        Cork(true);  // the play ran out and its end has been heard
        written_frames_ = 0;
      }
      return;
    }
    if (stream_ != nullptr && !lost_) {
      if (corked_) {
        drained_ = false;
        Cork(false);
      }
      Feed();
      return;
    }
    // The server went away (restarted, or another took its place): what it
    // held was never heard.
    if (stream_ != nullptr) {
      Unhear(static_cast<std::size_t>(std::min<std::uint64_t>(kBufferFrames, written_frames_)));
      Disconnect();
    }
    if (!RetryDue()) return;
    LeaveSilence();
    std::string error;
    if (!Connect(error)) {
      PlaySilently(error, "it is back");
      return;
    }
    Reached();
    SetLatency(kBufferFrames, kRequestFrames);
    drained_ = false;
    Cork(false);
    Feed();
  }

 private:
  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Waits, on the mainloop, until `ready` holds, the connection fails or the
  // server has not answered for a while; whether `ready` came to hold.
  template <typename Ready>
  bool WaitFor(Ready ready) {
    bool timed_out = false;
    struct Alarm {
      pa_threaded_mainloop* loop;
      bool* timed_out;
    } alarm{loop_, &timed_out};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + kAnswerUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* a = static_cast<Alarm*>(data);
          *a->timed_out = true;
          pa_threaded_mainloop_signal(a->loop, 0);
        },
        &alarm);
    bool done = false;
    while (!(done = ready()) && !timed_out && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
           (stream_ == nullptr || PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))) {
      pa_threaded_mainloop_wait(loop_);
    }
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done;
  }

  bool WaitFor(pa_operation* op) {
    if (op == nullptr) return false;
    const bool done = WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  static void Signal(pa_stream*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
  }

  // Connects and opens the stream, corked; false with `error` set when the server cannot be reached.
  bool Connect(std::string& error) {
    const auto failed = [&](const char* what) {
      error = std::string("no PulseAudio ") + what;
      if (context_ != nullptr) error += std::string(" (") + pa_strerror(pa_context_errno(context_)) + ")";
      Disconnect();
      return false;
    };
    ProplistHolder props;
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Kestrel", props.get());
    if (context_ == nullptr) return failed("context");
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<PulseOutput*>(self)->Changed(); }, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !WaitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) {
      return failed("server");
    }
    const pa_sample_spec cd_samples{PA_SAMPLE_S16LE, kCdSampleRate, 2};
    stream_ = pa_stream_new_with_proplist(context_, "Kestrel", &cd_samples, nullptr, props.get());
    if (stream_ == nullptr) return failed("stream");
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseOutput*>(self)->Changed(); }, this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->Feed(); }, this);
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseOutput*>(self)->Underflow(); }, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(kBufferFrames * kBytesPerFrame);
    attr.prebuf = static_cast<std::uint32_t>(kStartFrames * kBytesPerFrame);
    attr.minreq = static_cast<std::uint32_t>(kRequestFrames * kBytesPerFrame);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0 ||
        !WaitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; })) {
      return failed("stream");
    }
    corked_ = true;
    lost_ = false;
    drained_ = false;
    written_frames_ = 0;
    return true;
  }

  void Disconnect() {
    CancelRetry();
    ForgetDrain();
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }

  // A connection or stream state changed: wake any wait, and tell the
  // program's turn when the server went away.
  void Changed() {
    pa_threaded_mainloop_signal(loop_, 0);
    const bool failed = (context_ != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) ||
                        (stream_ != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
    if (!failed || lost_ || stream_ == nullptr) return;
    lost_ = true;
    CancelRetry();
    TellStreamEnd();
  }

  void Cork(bool cork) {
    if (cork == corked_) return;
    corked_ = cork;
    if (!cork) {
      written_frames_ = 0;
      retries_ = 0;
    }
    CancelRetry();
    if (pa_operation* op = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
  }

  // Silent at once; what the server had not yet played is dropped, and the
  // stream steps back over it.
  void Pause() {
    ForgetDrain();
    Cork(true);
    std::size_t unheard = static_cast<std::size_t>(std::min<std::uint64_t>(written_frames_, kBufferFrames));
    if (WaitFor(pa_stream_update_timing_info(stream_, &PulseOutput::Signal, this))) {
      if (const pa_timing_info* t = pa_stream_get_timing_info(stream_);
          t != nullptr && !t->write_index_corrupt && !t->read_index_corrupt) {
        const std::int64_t queued = std::max<std::int64_t>(0, t->write_index - t->read_index);
        const std::uint64_t in_sink = t->sink_usec * kCdSampleRate / 1'000'000;
        unheard = static_cast<std::size_t>(std::min<std::uint64_t>(
            written_frames_, static_cast<std::uint64_t>(queued) / kBytesPerFrame + in_sink + kStepBackMargin));
      }
    }
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    written_frames_ = 0;
    Unhear(unheard);
  }

  // The server asks for samples (or a retry comes): hands it what the
  // stream has, never silence; a play waiting for the read-ahead asks again soon.
  void Feed() {
    if (stream_ == nullptr || corked_ || lost_) return;
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    bool short_of_music = false;
    while (writable >= kBytesPerFrame) {
      const std::size_t frames = std::min(writable / kBytesPerFrame, kRequestFrames);
      buffer_.resize(frames * 2);
      const std::size_t real = Render(buffer_);
      if (real > 0) {
        drained_ = false;
        retries_ = 0;
        if (pa_stream_write(stream_, buffer_.data(), real * kBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        written_frames_ += real;
        ForgetDrain();
        writable -= real * kBytesPerFrame;
      }
      if (real < frames) {
        short_of_music = true;
        break;
      }
    }
    if (!short_of_music) return;
    if (FeedPlaying()) {
      ScheduleRetry();
    } else if (!FeedPaused()) {
      Drain();
    }
  }

  // The play ran out: the server is told so, and plays what it holds to the
  // end. Without it PipeWire's service keeps back a last piece shorter than
  // its graph's quantum (a stream that merely runs dry underflows first).
  void Drain() {
    if (drain_ != nullptr || written_frames_ == 0) return;
    drain_ = pa_stream_drain(
        stream_,
        [](pa_stream*, int, void* data) {
          auto* self = static_cast<PulseOutput*>(data);
          pa_operation_unref(self->drain_);
          self->drain_ = nullptr;
          self->drained_ = true;
          self->TellStreamEnd();
        },
        this);
  }

  // A pause, a new play's music or a lost server ends a drain unheard.
  void ForgetDrain() {
    if (drain_ == nullptr) return;
    pa_operation_cancel(drain_);
    pa_operation_unref(drain_);
    drain_ = nullptr;
  }

  void Underflow() {
    // A drain in progress ends the play itself: corking now would drop
    // what the server still holds.
    if (drain_ != nullptr) return;
    // Everything written has gone to the sink: at the end of a play its end
    // has been heard (a stall of the read-ahead underflows too, and is
    // refilled by the next request or retry).
    drained_ = true;
    TellStreamEnd();
    Feed();
  }

  void ScheduleRetry() {
    if (retry_ != nullptr || context_ == nullptr) return;
    retry_ = pa_context_rttime_new(
        context_, pa_rtclock_now() + RetryDelay(),
        [](pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* data) {
          auto* self = static_cast<PulseOutput*>(data);
          api->time_free(e);
          self->retry_ = nullptr;
          ++self->retries_;
          self->Feed();
        },
        this);
  }

  pa_usec_t RetryDelay() const {
    if (retries_ < kQuickRetries) return kQuickRetryUsec;
    const int doublings = std::min(retries_ - kQuickRetries + 1, 7);
    return std::min(kQuickRetryUsec << doublings, kLongestRetryUsec);
  }

  void CancelRetry() {
    if (retry_ == nullptr) return;
    pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
    retry_ = nullptr;
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* retry_ = nullptr;
  int retries_ = 0;  // since the feed last gave something
  bool corked_ = true;
  bool lost_ = false;
  bool drained_ = false;
  std::uint64_t written_frames_ = 0;  // since the last uncork
  pa_operation* drain_ = nullptr;     // the end of a play on its way to the sink
  std::vector<std::int16_t> buffer_;
};

}  // namespace

std::unique_ptr<AudioOut> OpenPulseOutput(Clock& clock, std::string& error) {
  auto out = std::make_unique<PulseOutput>(clock);
  if (!out->Open(error)) return nullptr;
  return out;
}

}  // namespace kestrel::platform
