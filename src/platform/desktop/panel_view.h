// What the desktop's media controls show and what they can ask for: the
// panel as the host reads it after each turn, and the user's intents, which
// the host turns into the input a user would give at the panel.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::platform::desktop {

enum class PlaybackStatus { kStopped, kPlaying, kPaused };

struct PanelView {
  bool hasDisc = false;
  PlaybackStatus status = PlaybackStatus::kStopped;
  int track = 0;  // 0 while no track is current
  std::int64_t trackLengthUs = 0;
  std::int64_t positionUs = 0;  // within the track
  // UTF-8, as the catalogue holds them; empty where unknown.
  std::string discTitle;
  std::string trackTitle;
  std::string artist;
  bool repeat = false;  // the panel's Repeat is on
  // A dialog covers the panel's buttons, which then take no request.
  bool controlsCovered = false;

  bool operator==(const PanelView&) const = default;
};

struct Intent {
  enum class Kind { kPlay, kPause, kPlayPause, kStop, kNext, kPrevious, kSeek, kRepeat, kRaise, kQuit };
  Kind kind;
  std::int64_t offsetUs = 0;  // kSeek only: forward when positive
  bool repeat = false;        // kRepeat only: on or off
};

// Implemented by the host. Called from MediaPlayerService::Process, never
// from inside the bus library.
class MediaPlayerSink {
 public:
  virtual ~MediaPlayerSink() = default;
  virtual void Receive(const Intent& intent) = 0;
};

}  // namespace kestrel::platform::desktop
