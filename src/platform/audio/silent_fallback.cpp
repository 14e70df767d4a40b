#include "platform/audio/silent_fallback.h"

#include <cstdio>

#include "platform/audio/audio_backends.h"

namespace kestrel::platform {
namespace {

// A device or server that cannot be reached is tried again at most this
// often: less than the program's longest wait between turns, so one that
// comes back is heard within a second. A failed try costs a refused connection.
constexpr auto kRetryEvery = std::chrono::milliseconds(500);

}  // namespace

void SilentFallback::SetFeed(AudioFeed* feed) {
  feed_ = feed;
  if (on_silent_) silent_->SetFeed(feed);
  AudioOut::SetFeed(feed);
}

void SilentFallback::SetStreamEndListener(std::function<void()> listener) {
  if (silent_) silent_->SetStreamEndListener(listener);
  AudioOut::SetStreamEndListener(std::move(listener));
}

void SilentFallback::SetCdVolume(int left_level, int right_level) {
  if (silent_) silent_->SetCdVolume(left_level, right_level);
  AudioOut::SetCdVolume(left_level, right_level);
}

void SilentFallback::PrepareFallback() {
  silent_ = MakePacedOutput(clock_, nullptr);
  silent_->SetActive(false);
}

bool SilentFallback::RetryDue() const {
  return !last_failure_ || std::chrono::steady_clock::now() - *last_failure_ >= kRetryEvery;
}

void SilentFallback::LeaveSilence() {
  if (!on_silent_) return;
  on_silent_ = false;
  silent_->SetFeed(nullptr);
  silent_->SetActive(false);
}

void SilentFallback::PlaySilently(const std::string& error, const char* until) {
  last_failure_ = std::chrono::steady_clock::now();
  if (!reported_) {
    reported_ = true;
    std::fprintf(stderr, "kstp: %s; playing in silence until %s\n", error.c_str(), until);
  }
  on_silent_ = true;
  SetLatency(0, 0);
  silent_->SetFeed(feed_);
  silent_->SetActive(true);
}

}  // namespace kestrel::platform
