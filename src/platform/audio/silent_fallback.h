// What the outputs that play to a device or a sound server share: while none
// can be reached the play goes on silently at the clock's pace, one line says
// so, and the device or server is tried again now and then.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_out.h"

namespace kestrel::platform {

class SilentFallback : public AudioOut {
 public:
  void SetFeed(AudioFeed* feed) override;
  void SetStreamEndListener(std::function<void()> listener) override;
  void SetCdVolume(int left_level, int right_level) override;

 protected:
  explicit SilentFallback(Clock& clock) : clock_(clock) {}
  ~SilentFallback() override = default;

  // Makes the silent output, resting; once a device or server has opened.
  void PrepareFallback();
  // Whether a try to reach the device or server is due (none failed lately).
  bool RetryDue() const;
  // Before a try: the silent output lets go of the feed.
  void LeaveSilence();
  // A try succeeded.
  void Reached() { last_failure_.reset(); }
  // A try failed: said once, and the play goes on in real time, silently.
  void PlaySilently(const std::string& error, const char* until);
  void SilentSetActive(bool playing) {
    if (on_silent_) silent_->SetActive(playing);
  }
  void DropFallback() { silent_.reset(); }

 private:
  Clock& clock_;
  std::unique_ptr<AudioOut> silent_;
  bool on_silent_ = false;
  AudioFeed* feed_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> last_failure_;
  bool reported_ = false;
};

}  // namespace kestrel::platform
