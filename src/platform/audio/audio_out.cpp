/*
 * Chooses where CD audio goes and holds what the outputs share: the feed, the stream end listener
 * and the gains. An output calls Render for each buffer, which pulls from the feed, pads with
 * silence and applies the volume. One mutex guards the feed and the listener, and both are called
 * with it held, so neither may call back into a method here that takes it.
 */
#include "platform/audio/audio_out.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/audio/audio_backends.h"
#include "platform/audio/gain_curve.h"

namespace kestrel::platform {

namespace {

// A sound server is played to directly unless SDL_AUDIODRIVER names another
// way (a test's dummy driver, ALSA by hand).
bool PulseAudioWanted() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  // An empty variable counts as unset.
  if (driver == nullptr || *driver == '\0') return true;
  const std::string_view name(driver);
  return name == "pulseaudio" || name == "pulse";
}

}  // namespace

std::unique_ptr<AudioOut> AudioOut::Create(Clock& clock, std::optional<std::string> wav_path) {
  // A WAV path wins over everything else, even a virtual clock.
  if (wav_path) {
    std::string error;
    auto wav = WavWriter::Create(*wav_path, error);
    if (!wav) throw std::runtime_error(error);
    return MakePacedOutput(clock, std::move(wav));
  }
  std::string why;
  if (clock.IsVirtual()) {
    why = "virtual clock: playback follows the clock silently";
  } else if (auto pulse = PulseAudioWanted() ? OpenPulseOutput(clock, why) : nullptr) {
    // If this fails, the SDL device is tried next, and its reason is the one that ends up in the
    // note.
    return pulse;
  } else if (auto device = OpenDeviceOutput(clock, why)) {
    return device;
  } else {
    // Other players say so too: the play goes on, in silence.
    std::fprintf(stderr, "kstp: %s; playing in silence\n", why.c_str());
  }
  auto silent = MakePacedOutput(clock, nullptr);
  silent->set_note(why);
  return silent;
}

void AudioOut::SetFeed(AudioFeed* feed) {
  std::lock_guard lock(feed_mutex_);
  feed_ = feed;
  // A feed attached after the output opened still learns the latency set earlier.
  if (feed_ != nullptr) feed_->SetOutputLatency(latency_frames_, step_frames_);
}

void AudioOut::SetLatency(std::size_t frames, std::size_t step_frames) {
  std::lock_guard lock(feed_mutex_);
  latency_frames_ = frames;
  step_frames_ = step_frames;
  if (feed_ != nullptr) feed_->SetOutputLatency(frames, step_frames);
}

void AudioOut::Unhear(std::size_t frames) {
  std::lock_guard lock(feed_mutex_);
  if (feed_ != nullptr && frames > 0) feed_->Unhear(frames);
}

bool AudioOut::FeedPaused() {
  std::lock_guard lock(feed_mutex_);
  return feed_ != nullptr && feed_->Paused();
}

bool AudioOut::FeedPlaying() {
  std::lock_guard lock(feed_mutex_);
  return feed_ != nullptr && feed_->Playing();
}

void AudioOut::TellStreamEnd() {
  std::lock_guard lock(feed_mutex_);
  if (stream_end_) stream_end_();
}

void AudioOut::SetStreamEndListener(std::function<void()> listener) {
  std::lock_guard lock(feed_mutex_);
  stream_end_ = std::move(listener);
}

void AudioOut::SetCdVolume(int left_level, int right_level) {
  // Takes no lock, so a volume change does not wait for a running pull; Render loads the gains
  // once for each buffer.
  left_gain_.store(GainForLevel(left_level), std::memory_order_release);
  right_gain_.store(GainForLevel(right_level), std::memory_order_release);
}

std::size_t AudioOut::Render(std::span<std::int16_t> stereo) {
  std::size_t frames = 0;
  {
    std::lock_guard lock(feed_mutex_);
    if (feed_ != nullptr) frames = std::min(feed_->Pull(stereo), stereo.size() / 2);
    // Tells the end only on the step from a full buffer to a short one, so the silent buffers that
    // follow do not repeat it. Detaching the feed in mid-stream counts as such a step.
    if (frames * 2 < stereo.size() && streaming_ && stream_end_) stream_end_();
    streaming_ = frames * 2 == stereo.size();
  }
  // If 300 frames arrive for a 4096-sample buffer, samples 600 to 4095 become zero, the gain
  // touches the first 600, and 300 is counted and returned.
  std::fill(stereo.begin() + static_cast<std::ptrdiff_t>(frames * 2), stereo.end(), std::int16_t{0});
  ApplyGain(stereo.first(frames * 2), left_gain_.load(std::memory_order_acquire),
            right_gain_.load(std::memory_order_acquire));
  frames_delivered_.fetch_add(frames, std::memory_order_acq_rel);
  return frames;
}

}  // namespace kestrel::platform
