#include "platform/system/media_controls.h"

#include <algorithm>
#include <cstdio>

namespace kestrel::platform {

namespace {

constexpr std::int64_t kFramesPerSecond = 75;

// Exact: a frame is 13,333.3 us, so rounding it first loses a second a 40 minutes.
std::int64_t FramesToUs(std::int64_t frames) { return frames * 1'000'000 / kFramesPerSecond; }

// The panel's top row on the screen and its buttons there (the panel draws
// them from its own table; the e2e tests check that these land on them).
constexpr int kPanelTop = 144;
constexpr PanelButton kPlay{8, kPanelTop + 32, 52, 28};
constexpr PanelButton kStop{64, kPanelTop + 32, 52, 28};
constexpr PanelButton kPause{64, kPanelTop + 64, 52, 28};
constexpr PanelButton kRev{216, kPanelTop + 104, 52, 28};
constexpr PanelButton kSkipBack{272, kPanelTop + 104, 52, 28};
constexpr PanelButton kSkipForward{328, kPanelTop + 104, 52, 28};
constexpr PanelButton kFf{384, kPanelTop + 104, 52, 28};
constexpr PanelButton kRepeat{72, kPanelTop + 110, 56, 20};

// The "Repeat" label beside the readout, lit while Repeat is on: its
// letters' rows with a few to spare, below the "Scan" label's.
constexpr int kRepeatLabelX1 = 470, kRepeatLabelX2 = 540;
constexpr int kRepeatLabelY1 = kPanelTop + 59, kRepeatLabelY2 = kPanelTop + 75;
constexpr std::uint8_t kLit = 10;

// Requests kept while a press of the user's goes on.
constexpr std::size_t kMostWaiting = 8;

// The colours the panel draws a button's frame in.
constexpr std::uint8_t kBackground = 0;
constexpr std::uint8_t kOutline = 6;
constexpr std::uint8_t kDarkEdge = 5;
constexpr std::uint8_t kLightEdge = 8;

const TrackTitles* TitlesOf(const DiscTitles& titles, int track) {
  for (const TrackTitles& t : titles.tracks) {
    if (t.number == track) return &t;
  }
  return nullptr;
}

// The catalogue's titles start after "= " and may end in blanks.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

desktop::PanelView PanelViewOf(const Drive* drive) {
  desktop::PanelView view;
  if (drive == nullptr || !drive->disc_ready()) return view;
  const auto toc = drive->toc();
  if (!toc || toc->tracks.empty()) return view;
  view.hasDisc = true;
  switch (drive->play_state()) {
    case PlayState::kPlaying:
      view.status = desktop::PlaybackStatus::kPlaying;
      break;
    case PlayState::kPaused:
      view.status = desktop::PlaybackStatus::kPaused;
      break;
    case PlayState::kStopped:
      view.status = desktop::PlaybackStatus::kStopped;
      break;
  }
  const std::int32_t position = drive->position_lsn();
  std::size_t current = 0;
  for (std::size_t i = 0; i < toc->tracks.size(); ++i) {
    if (toc->tracks[i].start_lsn <= position) current = i;
  }
  const TocTrack& track = toc->tracks[current];
  const std::int32_t end = current + 1 < toc->tracks.size() ? toc->tracks[current + 1].start_lsn : toc->leadout_lsn;
  view.track = track.number;
  view.trackLengthUs = FramesToUs(std::max<std::int64_t>(0, end - track.start_lsn));
  view.positionUs = FramesToUs(std::clamp<std::int64_t>(position - track.start_lsn, 0, end - track.start_lsn));
  // The performer only the disc itself names; the titles are the panel's
  // (the catalogue's) once the program has told them.
  if (const auto titles = drive->titles()) {
    view.discTitle = titles->title;
    view.artist = titles->performer;
    if (const TrackTitles* t = TitlesOf(*titles, track.number)) {
      view.trackTitle = t->title;
      if (!t->performer.empty()) view.artist = t->performer;
    }
  }
  if (const auto shown = drive->shown_titles()) {
    view.discTitle = Trimmed(shown->title);
    const TrackTitles* t = TitlesOf(*shown, track.number);
    view.trackTitle = t != nullptr ? Trimmed(t->title) : "";
  }
  return view;
}

std::string WindowTitleFor(const desktop::PanelView& view) {
  if (!view.hasDisc) return "Kestrel: No disk";
  char number[16];
  std::snprintf(number, sizeof number, "%02d", view.track);
  std::string title = std::string("Kestrel: ") + number;
  if (!view.trackTitle.empty()) title += " " + view.trackTitle;
  return title;
}

std::optional<PanelButton> ButtonFor(const desktop::Intent& intent, const desktop::PanelView& view) {
  using Kind = desktop::Intent::Kind;
  using Status = desktop::PlaybackStatus;
  // The panel's Play restarts a playing track and resumes a paused one (its
  // Pause resumes too, but not within a track's first second).
  switch (intent.kind) {
    case Kind::kPlay:
      if (view.status == Status::kPlaying) return std::nullopt;
      return kPlay;
    case Kind::kPause:
      if (view.status != Status::kPlaying) return std::nullopt;
      return kPause;
    case Kind::kPlayPause:
      return view.status == Status::kPlaying ? kPause : kPlay;
    case Kind::kStop:
      return kStop;
    case Kind::kNext:
      return kSkipForward;
    case Kind::kPrevious:
      return kSkipBack;
    case Kind::kSeek:
      // The panel steps by its own FF/Rev time, whatever the offset asked.
      if (intent.offsetUs == 0) return std::nullopt;
      return intent.offsetUs > 0 ? kFf : kRev;
    case Kind::kRepeat:
      if (intent.repeat == view.repeat) return std::nullopt;
      return kRepeat;
    case Kind::kRaise:
    case Kind::kQuit:
      return std::nullopt;
  }
  return std::nullopt;
}

bool RepeatLit(const Vga& vga) {
  if (!vga.graphics_mode()) return false;
  for (int y = kRepeatLabelY1; y <= kRepeatLabelY2; ++y) {
    for (int x = kRepeatLabelX1; x <= kRepeatLabelX2; ++x) {
      if (vga.Pixel(x, y) == kLit) return true;
    }
  }
  return false;
}

// The button shows its own frame: the rounded corner, the outline on its
// four sides and a bevel inside. A dialog drawn over it shows none of this.
bool ButtonUncovered(const Vga& vga, const PanelButton& b) {
  if (!vga.graphics_mode()) return false;
  const int mid_x = b.x + b.width / 2;
  const int mid_y = b.y + b.height / 2;
  const std::uint8_t bevel = vga.Pixel(b.x, mid_y);
  return vga.Pixel(b.x - 1, b.y - 1) == kBackground && vga.Pixel(mid_x, b.y - 1) == kOutline &&
         vga.Pixel(mid_x, b.y + b.height) == kOutline && vga.Pixel(b.x - 1, mid_y) == kOutline &&
         vga.Pixel(b.x + b.width, mid_y) == kOutline && (bevel == kLightEdge || bevel == kDarkEdge);
}

MediaControls::MediaControls(Host& host, const Vga& vga, std::function<desktop::PanelView()> view, const Clock& clock,
                             const Options& options)
    : host_(host),
      vga_(vga),
      connect_(options.connect),
      can_raise_(options.can_raise),
      view_(std::move(view)),
      clock_(clock),
      serve_each_turn_(options.serve_each_turn) {
  host_.SetMediaKeyListener([this](MediaKey key) {
    using Kind = desktop::Intent::Kind;
    switch (key) {
      case MediaKey::kPlayPause:
        Receive({Kind::kPlayPause});
        break;
      case MediaKey::kStop:
        Receive({Kind::kStop});
        break;
      case MediaKey::kNext:
        Receive({Kind::kNext});
        break;
      case MediaKey::kPrevious:
        Receive({Kind::kPrevious});
        break;
    }
  });
}

MediaControls::~MediaControls() { host_.SetMediaKeyListener({}); }

int MediaControls::fd() const { return service_ ? service_->fd() : -1; }
short MediaControls::events() const { return service_ ? service_->events() : 0; }

std::optional<std::int64_t> MediaControls::deadline_ms(std::int64_t now_ms) const {
  if (!service_) return std::nullopt;
  const int timeout = service_->timeoutMs();
  if (timeout < 0) return std::nullopt;
  return now_ms + timeout;
}

void MediaControls::Dispatch() {
  Serve();
  PressWaiting();
}

void MediaControls::Serve() {
  if (service_ && !service_->Process()) service_.reset();
}

// On the bus only once the panel's screen is up: a run that ends on the
// console (the usage, a missing display) never shows up as a player.
void MediaControls::ConnectOnce() {
  if (!connect_ || !vga_.graphics_mode()) return;
  connect_ = false;
  service_ = desktop::MediaPlayerService::Connect(*this, {.canRaise = can_raise_});
}

void MediaControls::BeforeWait() {
  ConnectOnce();
  // Messages left from a bounded turn, or a clock that never waits on the bus.
  if (service_ && (serve_each_turn_ || service_->timeoutMs() == 0)) Serve();
  PressWaiting();
  const desktop::PanelView view = View();
  host_.SetWindowTitle(WindowTitleFor(view));
  if (service_) service_->Show(view, clock_.NowMs() * 1000);
}

// What the drive plays and the program titled, with what the panel shows
// of itself: whether a dialog covers its buttons, and its Repeat label,
// which holds its last look while covered.
desktop::PanelView MediaControls::View() {
  desktop::PanelView view = view_();
  view.controlsCovered = !ButtonUncovered(vga_, kPlay);
  if (!view.controlsCovered) repeat_ = RepeatLit(vga_);
  view.repeat = repeat_;
  return view;
}

void MediaControls::Receive(const desktop::Intent& intent) {
  using Kind = desktop::Intent::Kind;
  if (intent.kind == Kind::kRaise) {
    host_.RaiseWindow();
    return;
  }
  if (intent.kind == Kind::kQuit) {
    host_.RequestQuit();
    return;
  }
  // A desktop that floods the player with requests while a button is held
  // gets only the first few pressed.
  if (waiting_.size() < kMostWaiting) waiting_.push_back(intent);
  PressWaiting();
}

void MediaControls::PressWaiting() {
  while (!waiting_.empty() && host_.InputIdle()) {
    const desktop::Intent intent = waiting_.front();
    waiting_.pop_front();
    const auto button = ButtonFor(intent, View());
    // Under a dialog the click would land on the dialog: the request is refused.
    if (!button || !ButtonUncovered(vga_, *button)) continue;
    host_.ClickAt(button->centre_x(), button->centre_y());
  }
}

}  // namespace kestrel::platform
