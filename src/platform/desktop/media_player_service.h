// The player on the session bus as an MPRIS2 media player
// (org.mpris.MediaPlayer2.kestrel): desktops' media controls, lock screens
// and playerctl see what the panel shows and send the user's intents to the
// sink. It owns no thread and never blocks after Connect: the host waits on
// fd() for events() until timeoutMs(), then calls Process(). It never learns
// how the player works; it only reports the view it is given.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/desktop/panel_view.h"

namespace kestrel::platform::desktop {

struct ServiceOptions {
  bool canRaise = true;  // false with no window to raise
};

class MediaPlayerService {
 public:
  // Null when there is no session bus or the name cannot be had: the
  // player then simply runs without it. Prints nothing either way.
  static std::unique_ptr<MediaPlayerService> Connect(MediaPlayerSink& sink, const ServiceOptions& options = {});
  ~MediaPlayerService();
  MediaPlayerService(const MediaPlayerService&) = delete;
  MediaPlayerService& operator=(const MediaPlayerService&) = delete;

  // The bus name it holds (a second player takes an ".instance<pid>" name).
  const char* busName() const;

  // The panel after a turn. Signals what changed since the last view:
  // PropertiesChanged for status, track and titles, the loop and whether
  // the buttons take requests, Seeked for a jump in
  // the position (`nowUs`, any monotonic clock, tells a jump from play).
  void Show(const PanelView& view, std::int64_t nowUs);

  // For the host's wait: poll(2) on fd() for events() with timeoutMs()
  // (-1: no timeout), then Process().
  int fd() const;
  short events() const;
  int timeoutMs() const;
  // Serves what has arrived, then hands the intents to the sink. Returns
  // false once the bus connection is lost: the host drops the service.
  bool Process();

  // Opaque; named here so that the bus library's callbacks can reach it.
  struct State;

 private:
  explicit MediaPlayerService(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestrel::platform::desktop
