// A stand-in player that serves the media player service from its own wait,
// as the host does: a three-track disc, a sink that acts on the intents the
// way the panel's buttons do, and commands on stdin that change the disc.
// Usage: mpris_stand_in_player INTENT_LOG
//   stdout: "ready NAME" once on the bus, "ok" after each command,
//           "no session bus" (exit 3) when there is none.
//   stdin:  eject | insert | same | jump SECONDS
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/desktop/media_player_service.h"

namespace desktop = kestrel::platform::desktop;

namespace {

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Track {
  const char* title;
  std::int64_t lengthUs;
};
// The second title is in the PC code page ("Café"), as an old catalogue may
// hold it; the third has none.
const Track kTracks[] = {{"Englar", 200'000'000}, {"Caf\x82", 150'000'000}, {"", 90'000'000}};
constexpr int kTrackCount = 3;

class StandInPlayer : public desktop::MediaPlayerSink {
 public:
  explicit StandInPlayer(const char* log_path) : log_(log_path) {}

  void Receive(const desktop::Intent& intent) override {
    using Kind = desktop::Intent::Kind;
    using Status = desktop::PlaybackStatus;
    const std::int64_t now = NowUs();
    switch (intent.kind) {
      case Kind::kPlay:
        Log("play");
        if (hasDisc_) SetStatus(Status::kPlaying, now);
        break;
      case Kind::kPause:
        Log("pause");
        if (status_ == Status::kPlaying) SetStatus(Status::kPaused, now);
        break;
      case Kind::kPlayPause:
        Log("play-pause");
        if (hasDisc_) SetStatus(status_ == Status::kPlaying ? Status::kPaused : Status::kPlaying, now);
        break;
      case Kind::kStop:
        Log("stop");
        SetStatus(Status::kStopped, now);
        positionUs_ = 0;
        break;
      case Kind::kNext:
        Log("next");
        GoTo(track_ % kTrackCount + 1, now);
        break;
      case Kind::kPrevious:
        Log("previous");
        GoTo(track_ == 1 ? kTrackCount : track_ - 1, now);
        break;
      case Kind::kSeek:
        Log("seek " + std::to_string(intent.offsetUs));
        Jump(Position(now) + intent.offsetUs, now);
        break;
      case Kind::kRepeat:
        Log(intent.repeat ? "repeat on" : "repeat off");
        repeat_ = intent.repeat;
        break;
      case Kind::kRaise:
        Log("raise");
        break;
      case Kind::kQuit:
        Log("quit");
        quit_ = true;
        break;
    }
  }

  // A command from stdin; false for one it does not know.
  bool Command(const std::string& line) {
    const std::int64_t now = NowUs();
    if (line == "eject") {
      hasDisc_ = false;
      SetStatus(desktop::PlaybackStatus::kStopped, now);
    } else if (line == "insert") {
      hasDisc_ = true;
      GoTo(1, now);
    } else if (line.rfind("jump ", 0) == 0) {
      Jump(std::stoll(line.substr(5)) * 1'000'000, now);
    } else if (line != "same") {
      return false;
    }
    return true;
  }

  desktop::PanelView View(std::int64_t now) const {
    desktop::PanelView view;
    view.hasDisc = hasDisc_;
    view.repeat = repeat_;  // Repeat stays on with the tray open, as the panel's does
    if (!hasDisc_) return view;
    view.status = status_;
    view.track = track_;
    view.trackLengthUs = kTracks[track_ - 1].lengthUs;
    view.positionUs = Position(now);
    view.discTitle =
        "\xC3\x93l\xC3\xB6"
        "f Arnalds \xE2\x80\x93 Vi\xC3\xB0 og vi\xC3\xB0";
    view.trackTitle = kTracks[track_ - 1].title;
    view.artist =
        "\xC3\x93l\xC3\xB6"
        "f Arnalds";
    return view;
  }

  bool quit() const { return quit_; }

 private:
  std::int64_t Position(std::int64_t now) const {
    return positionUs_ + (status_ == desktop::PlaybackStatus::kPlaying ? now - sinceUs_ : 0);
  }
  void SetStatus(desktop::PlaybackStatus status, std::int64_t now) {
    positionUs_ = Position(now);
    sinceUs_ = now;
    status_ = status;
  }
  void Jump(std::int64_t position, std::int64_t now) {
    const std::int64_t length = kTracks[track_ - 1].lengthUs;
    positionUs_ = position < 0 ? 0 : position > length ? length : position;
    sinceUs_ = now;
  }
  void GoTo(int track, std::int64_t now) {
    track_ = track;
    positionUs_ = 0;
    sinceUs_ = now;
  }
  void Log(const std::string& what) { log_ << what << std::endl; }

  std::ofstream log_;
  bool hasDisc_ = true;
  desktop::PlaybackStatus status_ = desktop::PlaybackStatus::kStopped;
  int track_ = 1;
  std::int64_t positionUs_ = 0;
  std::int64_t sinceUs_ = 0;
  bool quit_ = false;
  bool repeat_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mpris_stand_in_player INTENT_LOG\n";
    return 2;
  }
  StandInPlayer player(argv[1]);
  auto service = desktop::MediaPlayerService::Connect(player);
  if (!service) {
    std::cout << "no session bus" << std::endl;
    return 3;
  }
  service->Show(player.View(NowUs()), NowUs());
  std::cout << "ready " << service->busName() << std::endl;

  std::string input;
  bool input_open = true;
  while (!player.quit()) {
    // A turn of the host: wait for the bus, stdin or the next tenth of a
    // second, serve the bus, then show the panel as it now is.
    pollfd fds[2] = {{service->fd(), service->events(), 0}, {input_open ? 0 : -1, POLLIN, 0}};
    const int bus_timeout = service->timeoutMs();
    const int timeout = bus_timeout < 0 || bus_timeout > 100 ? 100 : bus_timeout;
    if (poll(fds, 2, timeout) < 0) return 1;
    if (!service->Process()) {
      std::cerr << "lost the bus\n";
      return 1;
    }
    if (fds[1].revents != 0) {
      char buffer[256];
      const ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) input_open = false;
      if (n > 0) input.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
      if (!player.Command(input.substr(0, end))) {
        std::cerr << "unknown command: " << input.substr(0, end) << "\n";
        return 2;
      }
      service->Show(player.View(NowUs()), NowUs());
      std::cout << "ok" << std::endl;
    }
    service->Show(player.View(NowUs()), NowUs());
  }
  return 0;
}
