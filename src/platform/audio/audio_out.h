// The CD audio output. It pulls the drive's stream (AudioFeed), applies the
// CD volume the emulated mixer sets, and hands the samples on:
//   - to an SDL2 audio device (the real clock, no KESTREL_WAV);
//   - to a WAV file when KESTREL_WAV names one, paced by the clock;
//   - to nowhere, paced by the clock, when no device opens, so that playback
//     still moves in real time.
// With a virtual clock it never opens a device: every advance of the clock
// consumes exactly the frames that time covers, on the advancing thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/audio/audio_feed.h"
#include "platform/audio/cd_gain.h"
#include "platform/os/clock.h"

namespace kestrel::platform {

class AudioOut : public CdGain {
 public:
  enum class Kind { kDevice, kSilent, kWavFile };

  // Throws std::runtime_error naming the file when `wav_path` cannot be
  // created. A missing audio device is not an error: the output is silent.
  static std::unique_ptr<AudioOut> Create(Clock& clock, std::optional<std::string> wav_path);
  ~AudioOut() override = default;
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Null detaches. Returns only when no pull of the previous feed is running.
  virtual void SetFeed(AudioFeed* feed);
  // Called on the output's thread when the stream stops giving samples (the
  // play ran out, was paused or stopped), and when the output wants the
  // program's turn (a device lost); empty detaches, returning only when no
  // call is running.
  virtual void SetStreamEndListener(std::function<void()> listener);
  void SetCdVolume(int left_level, int right_level) override;
  // Whether the drive plays, told on the program's thread after every
  // CD-ROM request. While nothing plays an output rests: the pacing stops at
  // once; the device closes at once on a pause (what it held plays again on
  // resume) and once what it holds has played out when the play ran out, so
  // an idle player wakes no thread. Playing opens a closed device again, and
  // its first buffer goes out at once.
  virtual void SetActive(bool /*playing*/) {}

  virtual Kind kind() const = 0;
  // Why the device is not used, when it is not (for diagnostics).
  const std::string& note() const { return note_; }
  // Frames of the stream (not silence) handed out so far.
  std::uint64_t frames_delivered() const { return frames_delivered_.load(std::memory_order_acquire); }

 protected:
  AudioOut() = default;
  // Fills `stereo` from the feed, silence after what the feed gave, with the
  // gain applied; returns the frames that came from the feed.
  std::size_t Render(std::span<std::int16_t> stereo);
  void set_note(std::string note) { note_ = std::move(note); }
  // Tells the feed, now and whenever one is set, what the output holds unheard
  // and, for a real-time output, how many frames it pulls at a time.
  void SetLatency(std::size_t frames, std::size_t step_frames);
  // The feed's Unhear, Paused and Playing, under the feed's lock.
  void Unhear(std::size_t frames);
  bool FeedPaused();
  bool FeedPlaying();
  // Calls the stream end listener, if any.
  void TellStreamEnd();

 private:
  std::mutex feed_mutex_;
  AudioFeed* feed_ = nullptr;
  std::function<void()> stream_end_;  // guarded by feed_mutex_
  bool streaming_ = false;            // guarded by feed_mutex_
  std::size_t latency_frames_ = 0;    // guarded by feed_mutex_
  std::size_t step_frames_ = 0;       // guarded by feed_mutex_
  std::atomic<int> left_gain_{1 << 15};
  std::atomic<int> right_gain_{1 << 15};
  std::atomic<std::uint64_t> frames_delivered_{0};
  std::string note_;
};

}  // namespace kestrel::platform
