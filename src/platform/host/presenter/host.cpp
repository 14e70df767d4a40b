/*
 * Carries input, quit requests and frames between the outside world and the program, which must
 * call Poll or Drain regularly. Window events and due script actions join one queue, and TakeInput
 * applies them in order to the mouse, keyboard and drive. PresentIfDue then shows the picture if
 * it changed, and Pace waits when a poll found nothing to do. Quit requests from events, signals
 * or the end of a script are remembered and thrown as QuitRequested only while armed.
 */
#include "platform/host/host.h"

#include <SDL_hints.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <thread>

#include "platform/host/png_snapshot.h"
#include "platform/host/presenter/frame.h"
#include "platform/host/presenter/host_event.h"
#include "platform/host/presenter/quit_signals.h"
#include "platform/host/presenter/script.h"
#include "platform/host/presenter/window.h"

namespace kestrel::platform {

namespace {

// How long an idle polling pass waits for input: short enough that a signal or
// a click is seen at once, long enough that an idle loop costs almost nothing.
constexpr int kIdleWaitMs = 8;
// Caps the window at about 62 frames a second.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// A headless script that ends without quit ends the run this long after its
// last action, so what that action started can finish.
constexpr std::int64_t kScriptEndGraceMs = 1000;

// Builds a name from the local time, in the current folder when none is given. A second snapshot
// within the same second gets the suffix -2, the next -3.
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

// Keeps references to the clock, screen, mouse and keyboard and a plain pointer to the drive, so
// they must outlive it. Only the window is owned.
class HostImpl final : public Host {
 public:
  HostImpl(const HostOptions& options, Clock& clock, Vga& vga, Mouse& mouse, Keyboard& keyboard, DriveButtons* drive,
           std::vector<ScriptAction> script, std::unique_ptr<Window> window)
      : options_(options),
        clock_(clock),
        vga_(vga),
        mouse_(mouse),
        keyboard_(keyboard),
        drive_(drive),
        script_(std::move(script), options.script_path.value_or("")),
        window_(std::move(window)),
        start_ms_(clock.NowMs()) {
    // The mouse now holds a pointer to this object, and with a window also a callback using it;
    // the destructor withdraws both.
    mouse_.SetPump(this);
    if (window_) mouse_.SetWarpListener([this](int x, int y) { window_->WarpPointer(x, y); });
  }

  ~HostImpl() override {
    mouse_.SetPump(nullptr);
    mouse_.SetWarpListener({});
  }

  // Waits only when the first pass applied nothing, then takes input again so that whatever
  // arrived during the wait is applied before returning. A quit is checked after each pass, before
  // any drawing or waiting.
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

  // Never waits, and may leave a button change queued for the next Poll.
  void Drain() override {
    TakeInput(Mode::kDrain);
    ThrowIfQuitting();
    PresentIfDue();
  }

  // Asks the signals directly, so a signal counts before any poll has noted it. It neither throws
  // nor depends on arming.
  bool QuitPending() const override { return quit_requested_ || signals_.Raised(); }
  // A request that arrives while disarmed is kept, and the first Poll or Drain after arming throws
  // it.
  void ArmQuit(bool armed) override { armed_ = armed; }

  void Present() override {
    // Forces a frame now: the flag defeats the unchanged-picture test, and the zeroed time defeats
    // the frame interval.
    redraw_ = true;
    last_present_ = {};
    PresentIfDue();
  }

  bool Snapshot(const std::string& path) override { return WritePng(path, ComposeRgb(vga_, Pointer(), 1)); }

  void RequestQuit() override { quit_requested_ = true; }
  bool ScriptDone() const override { return script_.done(); }
  int scale() const override { return window_ ? window_->scale() : 1; }

 private:
  enum class Mode { kPoll, kDrain };

  std::int64_t ElapsedMs() const { return clock_.NowMs() - start_ms_; }

  // The panel is up once the program shows the pointer on the graphics screen.
  bool PanelShown() const { return vga_.graphics_mode() && mouse_.pointer_shown(); }

  void QueueDueActions() {
    const std::int64_t elapsed = ElapsedMs();
    script_.TakeDue(elapsed, PanelShown(), pending_);
    // Applies to headless runs only, and waits for the queue to empty so held-back clicks are
    // still delivered. With the last action due at 5000 ms, the quit comes at 6000 ms or later.
    if (options_.script_path && !window_ && ScriptDone() && pending_.empty()) {
      if (elapsed >= script_.last_due_ms() + kScriptEndGraceMs) quit_requested_ = true;
    }
  }

  // Applies queued input in order. A button change is always followed by a
  // mouse read before the next one, so a quick click is never lost: a drain
  // (which reads no mouse) stops before one, a poll stops after one.
  bool TakeInput(Mode mode) {
    if (window_) window_->TakeEvents(pending_, 0);
    QueueDueActions();
    // A quit request does not wait its turn behind held-back clicks.
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (std::holds_alternative<QuitEvent>(*it)) {
        quit_requested_ = true;
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    bool applied = false;
    while (!pending_.empty()) {
      const bool button_change = ChangesButtons(pending_.front());
      // The change stays at the front and holds back everything behind it, so the order of input
      // is kept.
      if (button_change && mode == Mode::kDrain) break;
      const HostEvent event = std::move(pending_.front());
      pending_.pop_front();
      Apply(event);
      applied = true;
      // With a press and a release queued, one poll applies the press and the next the release.
      if (button_change) break;
    }
    return applied;
  }

  // Compares with the state already given to the mouse, so a repeated press of a held button is no
  // change and does not hold up the queue.
  bool ChangesButtons(const HostEvent& event) const {
    const auto* button = std::get_if<ButtonEvent>(&event);
    return button != nullptr && ((buttons_ & button->bit) != 0) != button->down;
  }

  // Quit events have no branch here because TakeInput removes them from the queue first.
  void Apply(const HostEvent& event) {
    if (const auto* move = std::get_if<MoveEvent>(&event)) {
      mouse_.HostMove(move->x, move->y);
    } else if (const auto* button = std::get_if<ButtonEvent>(&event)) {
      // Changes one bit and keeps the others: with buttons 3, releasing bit 1 leaves 2.
      buttons_ = static_cast<std::uint16_t>(button->down ? (buttons_ | button->bit) : (buttons_ & ~button->bit));
      mouse_.HostButtons(buttons_);
    } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
      // When a second code is present only that one is pushed, as an extended key; the first is
      // not used.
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
      // Only marks the picture as stale; the next PresentIfDue draws it.
      redraw_ = true;
    }
  }

  // An empty path means a generated name, with the folder created if needed and the result
  // announced. A given path is used as it is and reported only on failure.
  void TakeSnapshot(const std::string& requested) {
    std::string path = requested;
    if (path.empty()) {
      // A folder that cannot be created needs no message here, because the write that follows then
      // fails and is reported.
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
    // The request is never cleared, so while armed every later Poll or Drain throws again. Code
    // that polls after catching it must disarm first.
    if (armed_ && quit_requested_) throw QuitRequested{};
  }

  std::optional<PointerSpot> Pointer() const {
    if (!mouse_.pointer_shown()) return std::nullopt;
    return PointerSpot{mouse_.x(), mouse_.y()};
  }

  // At most one frame per interval, and none while the picture is unchanged.
  void PresentIfDue() {
    if (!window_) return;
    const auto now = std::chrono::steady_clock::now();
    // Returning early leaves redraw_ set, so a pending redraw is delayed, not lost.
    if (now - last_present_ < kFrameInterval) return;
    if (window_->SetVisible(vga_.graphics_mode())) redraw_ = true;
    const auto pointer = Pointer();
    const auto palette = vga_.ShownPalette();
    // The short comparisons come first, so the whole framebuffer is compared only when nothing
    // else differs. A palette fade alone is enough for a new frame.
    if (!redraw_ && pointer == shown_pointer_ && palette == shown_palette_ &&
        vga_.framebuffer() == shown_framebuffer_) {
      return;
    }
    ComposeIndices(vga_, pointer, indices_);
    IndicesToArgb(indices_, palette, argb_);
    window_->Show(argb_);
    // Records what the window now shows, for the comparison in the next call.
    shown_framebuffer_ = vga_.framebuffer();
    shown_pointer_ = pointer;
    shown_palette_ = palette;
    redraw_ = false;
    last_present_ = now;
  }

  // Nothing to do this pass: let time pass without burning the core.
  void Pace() {
    // A virtual clock is stepped instead of slept on, so such runs do not wait in real time.
    if (clock_.IsVirtual()) {
      clock_.PollStep();
      return;
    }
    if (window_) {
      // Events that end the wait land in the queue, and Poll's second TakeInput applies them.
      window_->TakeEvents(pending_, kIdleWaitMs);
      return;
    }
    std::int64_t wait_ms = kIdleWaitMs;
    if (const auto next_ms = script_.next_due_ms()) {
      // Wakes in time for the next script action: due in 3 ms waits 3, overdue waits 0, due in 50
      // waits 8.
      wait_ms = std::clamp<std::int64_t>(*next_ms - ElapsedMs(), 0, kIdleWaitMs);
    }
    if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }

  HostOptions options_;
  Clock& clock_;
  Vga& vga_;
  Mouse& mouse_;
  Keyboard& keyboard_;
  DriveButtons* drive_;
  QuitSignals signals_;
  ScriptTimeline script_;
  std::unique_ptr<Window> window_;
  std::int64_t start_ms_;
  // Input not yet applied; it lives across passes because button changes may be held back.
  std::deque<HostEvent> pending_;
  // Buttons as last passed to the mouse, not as last seen in the queue.
  std::uint16_t buttons_ = 0;
  bool quit_requested_ = false;
  bool armed_ = false;
  // Starts true so the first frame is drawn whatever the screen holds.
  bool redraw_ = true;
  std::chrono::steady_clock::time_point last_present_{};
  std::vector<std::uint8_t> indices_, shown_framebuffer_;
  std::optional<PointerSpot> shown_pointer_;
  std::array<Rgb8, 16> shown_palette_{};
  std::vector<std::uint32_t> argb_;
};

}  // namespace

// Loads the script before opening a window, and sets the SDL hint before the window is created so
// that it is in place when SDL starts.
std::unique_ptr<Host> CreateHost(const HostOptions& options, Clock& clock, Vga& vga, Mouse& mouse, Keyboard& keyboard,
                                 DriveButtons* drive) {
  std::vector<ScriptAction> script;
  if (options.script_path) script = LoadScript(*options.script_path);
  // Our own SIGINT/SIGTERM handlers carry the quit request; SDL must not replace them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::unique_ptr<Window> window;
  // Otherwise the pointer stays null, which the host treats as headless: no frames, waits by
  // sleeping, and a run that can end with its script.
  if (options.video == HostOptions::Video::kWindow) window = std::make_unique<Window>(options.title, options.scale);
  return std::make_unique<HostImpl>(options, clock, vga, mouse, keyboard, drive, std::move(script), std::move(window));
}

}  // namespace kestrel::platform
