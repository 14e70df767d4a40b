#include "platform/presenter/host.h"

#include <SDL_hints.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <limits>
#include <span>
#include <thread>

#include "platform/os/process_end.h"
#include "platform/presenter/display_errors.h"
#include "platform/presenter/frame.h"
#include "platform/presenter/framing.h"
#include "platform/presenter/host_event.h"
#include "platform/presenter/png_snapshot.h"
#include "platform/presenter/quit_signals.h"
#include "platform/presenter/script.h"
#include "platform/presenter/window.h"

namespace kestrel::platform {

namespace {

// The most a present waits behind the last one: at most 60 a second.
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
// Events taken in this recently answer every read: one pump a loop turn.
constexpr auto kPumpFreshFor = std::chrono::milliseconds(1);
// Without a descriptor to wait on (Wayland while a key is held, for SDL makes
// its repeats) the window is asked this often.
constexpr int kWindowWaitSliceMs = 10;
// A headless script that ends without quit ends the run this long after its
// last action, so what that action started can finish.
constexpr std::int64_t kScriptEndGraceMs = 1000;
// A click asked of the host holds the button this long: several passes of
// the program's loop, as a user's quick click does.
constexpr std::int64_t kClickHoldMs = 60;

std::string SnapshotName(const std::string& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
  std::filesystem::path path = dir / (std::string("kstp-") + stamp + ".png");
  // Never overwrite an earlier snapshot taken in the same second.
  for (int n = 2; std::filesystem::exists(path); ++n) {
    path = dir / (std::string("kstp-") + stamp + "-" + std::to_string(n) + ".png");
  }
  return path.string();
}

class HostImpl final : public Host {
 public:
  HostImpl(const HostOptions& options, Clock& clock, Vga& vga, Mouse& mouse, Keyboard& keyboard, DriveButtons* drive,
           std::vector<ScriptAction> script)
      : options_(options),
        clock_(clock),
        vga_(vga),
        mouse_(mouse),
        keyboard_(keyboard),
        drive_(drive),
        script_(std::move(script), options.script_path.value_or("")),
        framing_(options.frame == HostOptions::Frame::kScreen),
        start_ms_(clock.NowMs()) {
    SetQuitWakeDescriptor(wake_.fd());
    mouse_.SetPump(this);
    mouse_.SetWarpListener([this](int x, int y) {
      if (window_) window_->WarpPointer(x, y);
    });
    if (options_.video == HostOptions::Video::kWindow) {
      vga_.SetModeListener([this](bool graphics) {
        if (graphics) OpenWindow();
      });
      if (vga_.graphics_mode()) OpenWindow();
    }
  }

  ~HostImpl() override {
    SetQuitWakeDescriptor(-1);
    mouse_.SetPump(nullptr);
    mouse_.SetWarpListener({});
    vga_.SetModeListener({});
  }

  void Poll() override {
    bool input = TakeInput(Mode::kPoll);
    ThrowIfQuitting();
    PresentIfDue();
    if (!input) {
      Pace();
      input = TakeInput(Mode::kPoll);
      ThrowIfQuitting();
    }
  }

  void Drain() override {
    TakeInput(Mode::kDrain);
    ThrowIfQuitting();
    PresentIfDue();
  }

  bool QuitPending() const override { return quit_requested_ || signals_.Raised(); }
  void ArmQuit(bool armed) override { armed_ = armed; }

  void Present() override {
    redraw_ = true;
    last_present_ = {};
    PresentIfDue();
  }

  bool Snapshot(const std::string& path) override { return WritePng(path, ComposeRgb(vga_, Pointer(), 1)); }

  void RequestQuit() override { quit_requested_ = true; }
  bool ScriptDone() const override { return script_.done(); }
  int scale() const override { return window_ ? window_->scale() : 1; }
  const WakeSignal& wake_signal() const override { return wake_; }
  void AddWaitSource(WaitSource& source) override { sources_.push_back(&source); }
  void RemoveWaitSource(WaitSource& source) override { std::erase(sources_, &source); }
  void ClickAt(int x, int y) override { QueueClick(x, y); }
  bool InputIdle() const override { return buttons_ == 0 && pending_.empty() && clicks_.empty() && held_.empty(); }
  void SetWindowTitle(const std::string& title) override {
    if (title == title_) return;
    title_ = title;
    if (window_) window_->SetTitle(title_);
  }
  void SetWindowIcon(const RgbaImage& icon) override {
    icon_ = icon;
    if (window_) window_->SetIcon(icon_);
  }
  void RaiseWindow() override {
    if (window_) window_->Raise();
  }
  void SetMediaKeyListener(std::function<void(MediaKey)> listener) override { media_keys_ = std::move(listener); }

 private:
  enum class Mode { kPoll, kDrain };
  using SteadyTime = std::chrono::steady_clock::time_point;

  void OpenWindow() {
    if (window_) return;
    window_ = std::make_unique<Window>(title_, options_.scale, framing_.rows());
    if (icon_.width > 0) window_->SetIcon(icon_);
  }

  // Move, press, hold, release, and the pointer back: the press and the
  // release come at least one mouse read apart (see TakeInput), and the hold
  // is timed on the host's clock, so the program sees a user's click.
  void QueueClick(int x, int y) {
    const std::int64_t start = std::max(ElapsedMs(), clicks_free_at_ms_);
    const MoveEvent back = clicks_.empty() ? MoveEvent{mouse_.x(), mouse_.y()} : return_spot_;
    return_spot_ = back;
    clicks_.push_back({start, MoveEvent{x, y}});
    clicks_.push_back({start, ButtonEvent{mouse_button::kLeft, true}});
    clicks_.push_back({start + kClickHoldMs, ButtonEvent{mouse_button::kLeft, false}});
    clicks_.push_back({start + kClickHoldMs, back});
    clicks_free_at_ms_ = start + 2 * kClickHoldMs;
  }

  void QueueDueClicks() {
    const std::int64_t elapsed = ElapsedMs();
    while (!clicks_.empty() && clicks_.front().first <= elapsed) {
      pending_.push_back(std::move(clicks_.front().second));
      clicks_.pop_front();
    }
    if (clicks_.empty()) ReleaseHeldInput();
  }

  // The window's events, held back behind a click under way: a user's move
  // or press in its middle would end it away from its button, or merge with it.
  void TakeWindowInput(std::deque<HostEvent>& events) {
    std::deque<HostEvent>& into = clicks_.empty() ? pending_ : held_;
    if (clicks_.empty()) ReleaseHeldInput();
    for (HostEvent& event : events) into.push_back(std::move(event));
    events.clear();
  }
  void ReleaseHeldInput() {
    for (HostEvent& event : held_) pending_.push_back(std::move(event));
    held_.clear();
  }

  // The window frames what the program draws; `drawn` is what changed since the last present.
  // The console phases are the terminal's: what they write never widens it.
  void UpdateFrame(std::span<const ScreenRect> drawn) {
    if (!vga_.graphics_mode()) return;
    framing_.Update(vga_, mouse_.vertical_range(), drawn);
    window_->SetFrame(framing_.rows(), framing_.full_screen_rows());
  }

  std::int64_t ElapsedMs() const { return clock_.NowMs() - start_ms_; }

  // The panel is up once the program shows the pointer on the graphics screen.
  bool PanelShown() const { return vga_.graphics_mode() && mouse_.pointer_shown(); }

  void QueueDueActions() {
    const std::int64_t elapsed = ElapsedMs();
    script_.TakeDue(elapsed, PanelShown(), pending_);
    QueueDueClicks();
    // A headless scripted run ends with its script; a window waits for its user.
    const bool headless = options_.video != HostOptions::Video::kWindow;
    if (options_.script_path && headless && ScriptDone() && pending_.empty() && clicks_.empty()) {
      if (elapsed >= script_.last_due_ms() + kScriptEndGraceMs) quit_requested_ = true;
    }
  }

  // The window's events, unless a pump of this turn already took them: each
  // pump reads the display connection, and a loop turn reads the mouse and
  // the keyboard several times.
  void PumpWindow() {
    if (!window_) return;
    const SteadyTime now = std::chrono::steady_clock::now();
    const bool pump = !pump_fresh_ || now - last_pump_ >= kPumpFreshFor;
    window_->TakeEvents(incoming_, pump);
    TakeWindowInput(incoming_);
    if (!pump) return;
    last_pump_ = now;
    pump_fresh_ = true;
  }

  // Applies queued input in order. A button change is always followed by a
  // mouse read before the next one, so a quick click is never lost: a drain
  // (which reads no mouse) stops before one, a poll stops after one.
  bool TakeInput(Mode mode) {
    PumpWindow();
    QueueDueActions();
    // A quit request does not wait its turn behind held-back clicks.
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (const auto* quit = std::get_if<QuitEvent>(&*it)) {
        if (quit->from_window) StartShutdownLimit();
        quit_requested_ = true;
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    bool applied = false;
    while (!pending_.empty()) {
      const bool button_change = ChangesButtons(pending_.front());
      if (button_change && mode == Mode::kDrain) break;
      const HostEvent event = std::move(pending_.front());
      pending_.pop_front();
      Apply(event);
      applied = true;
      if (button_change) break;
    }
    return applied;
  }

  bool ChangesButtons(const HostEvent& event) const {
    const auto* button = std::get_if<ButtonEvent>(&event);
    return button != nullptr && ((buttons_ & button->bit) != 0) != button->down;
  }

  void Apply(const HostEvent& event) {
    if (const auto* move = std::get_if<MoveEvent>(&event)) {
      mouse_.HostMove(move->x, move->y);
    } else if (const auto* button = std::get_if<ButtonEvent>(&event)) {
      buttons_ = static_cast<std::uint16_t>(button->down ? (buttons_ | button->bit) : (buttons_ & ~button->bit));
      mouse_.HostButtons(buttons_);
    } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
      if (key->codes.second) {
        keyboard_.PushExtended(*key->codes.second);
      } else {
        keyboard_.Push(key->codes.first);
      }
    } else if (const auto* snap = std::get_if<SnapEvent>(&event)) {
      TakeSnapshot(snap->path);
    } else if (std::holds_alternative<EjectEvent>(event)) {
      if (drive_ != nullptr) {
        drive_->PressEject();
      } else {
        std::cerr << "kestrel: there is no drive to eject\n";
      }
    } else if (const auto* insert = std::get_if<InsertEvent>(&event)) {
      InsertDisc(*insert);
    } else if (std::holds_alternative<RedrawEvent>(event)) {
      redraw_ = true;
    } else if (const auto* media = std::get_if<MediaKeyEvent>(&event)) {
      if (media_keys_) media_keys_(media->key);
    }
  }

  // The window's close button: its shutdown is held to the limit a signal's is.
  static void StartShutdownLimit() {
    if (!QuitRequestedFromOutside()) ::alarm(ShutdownLimitSeconds());
  }

  void TakeSnapshot(const std::string& requested) {
    std::string path = requested;
    if (path.empty()) {
      std::error_code ignored;
      if (!options_.snapshot_dir.empty()) std::filesystem::create_directories(options_.snapshot_dir, ignored);
      path = SnapshotName(options_.snapshot_dir);
    }
    if (Snapshot(path)) {
      if (requested.empty()) std::cerr << "kestrel: snapshot saved to " << path << "\n";
    } else {
      std::cerr << "kestrel: cannot write the snapshot " << path << "\n";
    }
  }

  void InsertDisc(const InsertEvent& insert) {
    if (drive_ == nullptr) {
      std::cerr << "kestrel: there is no drive to put " << insert.what << " into\n";
      return;
    }
    const bool ok = insert.close ? drive_->InsertAndClose(insert.what) : drive_->Insert(insert.what);
    if (!ok) std::cerr << "kestrel: the drive did not take " << insert.what << "\n";
  }

  void ThrowIfQuitting() {
    if (signals_.Raised()) quit_requested_ = true;
    if (armed_ && quit_requested_) throw QuitRequested{};
  }

  std::optional<PointerSpot> Pointer() const {
    if (!mouse_.pointer_shown()) return std::nullopt;
    return PointerSpot{mouse_.x(), mouse_.y()};
  }

  // Something is waiting to be shown: a change of the picture, the pointer or
  // the palette, or a window that needs its picture again.
  bool PresentPending() const {
    if (!window_) return false;
    if (window_visible_ != vga_.graphics_mode()) return true;
    if (!window_visible_) return false;
    return redraw_ || window_->needs_whole() || !vga_.dirty().empty() || Pointer() != shown_pointer_ ||
           vga_.ShownPalette() != shown_palette_;
  }

  // At most one frame per interval, and only what changed.
  void PresentIfDue() {
    // A window another client destroyed takes no more drawing: each call would fail.
    if (!window_ || DisplayWindowGone()) {
      vga_.dirty().Take();  // nobody shows it
      return;
    }
    const SteadyTime now = std::chrono::steady_clock::now();
    if (now - last_present_ < kFrameInterval || !PresentPending()) return;
    if (window_visible_ != vga_.graphics_mode()) {
      window_visible_ = vga_.graphics_mode();
      window_->SetVisible(window_visible_);
      redraw_ = true;
    }
    const auto pointer = Pointer();
    const auto palette = vga_.ShownPalette();
    std::vector<ScreenRect> rects = vga_.dirty().Take();
    if (pointer != shown_pointer_) {
      if (shown_pointer_) rects.push_back(PointerRect(*shown_pointer_));
      if (pointer) rects.push_back(PointerRect(*pointer));
    }
    const bool whole = redraw_ || palette != shown_palette_;
    UpdateFrame(rects);
    if (window_visible_) window_->Present(vga_, pointer, palette, rects, whole);
    shown_pointer_ = pointer;
    shown_palette_ = palette;
    redraw_ = false;
    last_present_ = now;
    pump_fresh_ = false;  // presenting talks to the display, which may have queued events
  }

  // How long the program may sleep: until the next script action, the next
  // present that the frame interval held back, or a wait source's deadline;
  // -1 when nothing is due: until input, the wake signal (which a quit
  // request and the drive's and the audio's news raise) or a descriptor.
  std::int64_t WaitBudgetMs() const {
    std::optional<std::int64_t> budget;
    const auto until = [&budget](std::int64_t ms) { budget = std::min(budget.value_or(ms), ms); };
    if (const auto next_ms = script_.next_due_ms()) until(*next_ms - ElapsedMs());
    if (!clicks_.empty()) until(clicks_.front().first - ElapsedMs());
    if (PresentPending()) {
      const auto wait = last_present_ + kFrameInterval - std::chrono::steady_clock::now();
      until(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    }
    const std::int64_t now = clock_.NowMs();
    for (const WaitSource* source : sources_) {
      if (const auto deadline = source->deadline_ms(now)) until(*deadline - now);
    }
    if (!budget) return -1;
    return std::clamp<std::int64_t>(*budget, 0, std::numeric_limits<int>::max());
  }

  // Nothing to do this pass: sleep until the next thing is due.
  void Pace() {
    for (WaitSource* source : sources_) source->BeforeWait();
    if (clock_.IsVirtual()) {
      clock_.PollStep();
      return;
    }
    // What presenting may have queued is taken in before sleeping on the connection.
    PumpWindow();
    if (!pending_.empty()) return;
    const std::int64_t budget = WaitBudgetMs();
    if (budget != 0) {
      if (window_ && window_->event_fd() < 0) {
        const std::int64_t slice = budget < 0 ? kWindowWaitSliceMs : std::min<std::int64_t>(budget, kWindowWaitSliceMs);
        window_->WaitForEvents(incoming_, static_cast<int>(slice));
        TakeWindowInput(incoming_);
        last_pump_ = std::chrono::steady_clock::now();
      } else {
        WaitOnDescriptors(static_cast<int>(budget));
      }
    }
    pump_fresh_ = false;
    const std::int64_t now = clock_.NowMs();
    for (WaitSource* source : sources_) {
      const auto deadline = source->deadline_ms(now);
      if (source->fd() < 0 && deadline && *deadline <= now) source->Dispatch();
    }
  }

  void WaitOnDescriptors(int timeout_ms) {
    fds_.clear();
    if (window_) fds_.push_back({window_->event_fd(), POLLIN, 0});
    fds_.push_back({wake_.fd(), POLLIN, 0});
    const std::size_t first_source = fds_.size();
    for (const WaitSource* source : sources_) fds_.push_back({source->fd(), source->events(), 0});
    if (window_ && !window_->PrepareToWait()) return;
    const int ready = ::poll(fds_.data(), fds_.size(), timeout_ms);
    if (window_) window_->FinishWait(ready > 0 && fds_[0].revents != 0);
    if (ready <= 0) return;
    for (std::size_t i = 0; i < first_source; ++i) {
      if (fds_[i].fd == wake_.fd() && fds_[i].revents != 0) wake_.Clear();
    }
    for (std::size_t i = first_source; i < fds_.size(); ++i) {
      if (fds_[i].revents != 0 && i - first_source < sources_.size()) sources_[i - first_source]->Dispatch();
    }
  }

  HostOptions options_;
  Clock& clock_;
  Vga& vga_;
  Mouse& mouse_;
  Keyboard& keyboard_;
  DriveButtons* drive_;
  QuitSignals signals_;
  ScriptTimeline script_;
  Framing framing_;
  WakeSignal wake_;
  std::vector<WaitSource*> sources_;
  std::vector<pollfd> fds_;
  std::unique_ptr<Window> window_;
  std::int64_t start_ms_;
  std::deque<HostEvent> pending_;
  std::deque<HostEvent> incoming_;  // the window's, as taken
  std::deque<HostEvent> held_;      // the window's, behind a click under way
  std::string title_ = options_.title;
  RgbaImage icon_;
  std::function<void(MediaKey)> media_keys_;
  std::deque<std::pair<std::int64_t, HostEvent>> clicks_;  // due at ElapsedMs
  std::int64_t clicks_free_at_ms_ = 0;
  MoveEvent return_spot_;
  std::uint16_t buttons_ = 0;
  bool quit_requested_ = false;
  bool armed_ = false;
  bool redraw_ = true;
  bool window_visible_ = false;
  bool pump_fresh_ = false;
  SteadyTime last_pump_{};
  SteadyTime last_present_{};
  std::optional<PointerSpot> shown_pointer_;
  std::array<Rgb8, 16> shown_palette_{};
};

}  // namespace

std::unique_ptr<Host> CreateHost(const HostOptions& options, Clock& clock, Vga& vga, Mouse& mouse, Keyboard& keyboard,
                                 DriveButtons* drive) {
  std::vector<ScriptAction> script;
  if (options.script_path) script = LoadScript(*options.script_path);
  // Our own SIGINT/SIGTERM handlers carry the quit request; SDL must not replace them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (options.video == HostOptions::Video::kWindow) NameTheApplication();
  return std::make_unique<HostImpl>(options, clock, vga, mouse, keyboard, drive, std::move(script));
}

}  // namespace kestrel::platform
