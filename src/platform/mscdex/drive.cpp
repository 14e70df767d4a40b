#include "platform/mscdex/drive.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace kestrel::platform {

namespace {

// A physical drive keeps its tray even with no disc in it (a source that
// would not open), so the tray still moves.
bool NamesADevice(const std::string& source_name) {
  std::error_code ec;
  return source_name.starts_with("/dev/") || std::filesystem::is_block_file(source_name, ec);
}

std::string Naming(const std::string& what, const std::string& error) {
  return error.find(what) != std::string::npos ? error : what + ": " + error;
}

// How long the caller waits for an open before the drive counts as not
// ready: a disc on a stalled mount or a slow drive is taken in later.
constexpr int kOpenWaitMs = 500;

// An open on the worker that its caller waits for, for a while.
struct PendingOpen {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool late = false;  // the caller stopped waiting

  void Finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    done_cv.notify_all();
  }
  // False, and late from then on, when it did not end within `ms`.
  bool WaitFor(int ms) {
    std::unique_lock lock(mutex);
    if (!done_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; })) late = true;
    return done;
  }
  bool Late() {
    std::lock_guard lock(mutex);
    return late;
  }
};

}  // namespace

std::unique_ptr<Drive> Drive::Create(Clock& clock, AudioOut& audio, std::string source_name) {
  return Create(
      clock, &audio, std::move(source_name),
      [](const std::string& what, std::string& error) { return OpenDiscSource(what, error); }, OpenDriveProbe);
}

std::unique_ptr<Drive> Drive::Create(Clock& clock, AudioOut* audio, std::string source_name, Opener opener,
                                     Prober prober) {
  if (source_name == "none") return nullptr;
  auto drive = std::make_unique<Drive>(Key{}, clock, audio, std::move(opener), std::move(prober));
  drive->Load(std::move(source_name));
  if (audio != nullptr) audio->SetFeed(&drive->playback_);
  return drive;
}

Drive::Drive(Key, Clock& clock, AudioOut* audio, Opener opener, Prober prober)
    : audio_(audio),
      opener_(std::move(opener)),
      prober_(std::move(prober)),
      playback_(clock.IsVirtual()),
      worker_(!clock.IsVirtual(), [this] { return playback_.ReadAhead(); }) {
  playback_.SetRefillWanted([this] { worker_.Wake(); });
}

Drive::~Drive() {
  // The watcher stops first, outside the locks a wake-up it handles takes.
  std::unique_ptr<DriveWatcher> watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = std::move(watcher_);
    ++generation_;  // an open still running is not taken in
  }
  watcher.reset();
  if (audio_ != nullptr) audio_->SetFeed(nullptr);
  playback_.Release();
  // Sources are closed where they were opened.
  worker_.Call([this] {
    std::lock_guard lock(mutex_);
    source_.reset();
    inserted_.reset();
  });
}

void Drive::Load(std::string source_name) {
  std::unique_ptr<DriveWatcher> retired;
  std::lock_guard op(operation_);
  if (source_name.empty()) {
    source_name = FindFirstCdDrive();
    if (source_name.empty()) source_name = "demo";
  }
  {
    std::lock_guard lock(mutex_);
    source_name_ = source_name;
    physical_ = NamesADevice(source_name_);
  }
  WatchOp(retired);
  if (DriveProbe* probe = ProbeOp()) {
    // A drive without a ready disc is not opened: its table would be read
    // through the kernel's retries. The watcher takes the disc in later.
    DriveReading reading;
    reading = probe->Read();
    std::lock_guard lock(mutex_);
    last_status_ = reading.status;
    switch (reading.status) {
      case DriveStatus::kTrayOpen:
        tray_open_ = true;
        return;
      case DriveStatus::kNoDisc:
        last_error_ = source_name_ + ": the drive holds no disc";
        return;
      case DriveStatus::kNotReady:
        spinning_up_ = true;
        last_error_ = source_name_ + ": the drive is not ready yet";
        return;
      case DriveStatus::kDiscOk:
      case DriveStatus::kUnknown:
        break;
    }
  }
  OpenByNameOp(false, kOpenWaitMs);
}

void Drive::OpenByNameOp(bool change, int wait_ms) {
  std::uint64_t generation = 0;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    name = source_name_;
    opening_ = true;
    spinning_up_ = false;
  }
  auto pending = std::make_shared<PendingOpen>();
  worker_.Post([this, generation, name, change, pending] {
    std::string error;
    auto source = opener_(name, error);
    const bool late = pending->Late();
    std::function<void()> tell;
    {
      std::lock_guard lock(mutex_);
      if (generation == generation_) {
        opening_ = false;
        if (!source) last_error_ = Naming(name, error);
        if (source) physical_ = source->IsPhysicalDrive();
        const bool mounted = MountLocked(std::move(source));
        if (mounted && (change || late)) media_changed_ = true;
        if (late && !mounted) std::fprintf(stderr, "kstp: no disc in the drive: %s\n", last_error_.c_str());
        // The program may be waiting for this disc by asking again: it asks at once.
        tell = listener_;
      }
    }
    source.reset();  // one the tray no longer wants
    pending->Finish();
    if (tell) tell();
  });
  if (wait_ms > 0) pending->WaitFor(wait_ms);
}

bool Drive::MountLocked(std::unique_ptr<DiscSource> source) {
  source_ = std::move(source);
  toc_.reset();
  shown_titles_.reset();
  if (!source_) return false;
  const Toc& toc = source_->toc();
  if (toc.tracks.empty() || toc.leadout_lsn <= toc.tracks.front().start_lsn) {
    last_error_ = source_->Describe() + ": the disc holds no track";
    source_.reset();
    return false;
  }
  toc_ = toc;
  titles_ = source_->titles();
  playback_.StopAt(toc.tracks.front().start_lsn);
  return true;
}

void Drive::DropDiscOp() {
  playback_.Pause();  // silent at once, even while the worker is busy
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    opening_ = spinning_up_ = false;
    toc_.reset();
    shown_titles_.reset();
    media_changed_ = false;
  }
  worker_.Call([&] {
    playback_.Release();
    std::lock_guard lock(mutex_);
    source_.reset();
  });
}

void Drive::WatchOp(std::unique_ptr<DriveWatcher>& retired) {
  std::string name;
  bool physical = false;
  {
    std::lock_guard lock(mutex_);
    retired = std::move(watcher_);
    name = source_name_;
    physical = physical_;
  }
  if (!physical || !prober_ || !worker_.threaded()) return;
  std::unique_ptr<DriveProbe> probe;
  worker_.Call([&] { probe = prober_(name); });
  if (!probe) return;
  auto watcher = std::make_unique<DriveWatcher>(
      std::move(probe), [this](DriveEvent event, DriveProbe& asked) { FollowDrive(event, asked); });
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

DriveProbe* Drive::ProbeOp() const {
  std::lock_guard lock(mutex_);
  return watcher_ ? &watcher_->probe() : nullptr;
}

void Drive::SettleOp() {
  DriveProbe* probe = ProbeOp();
  if (probe == nullptr) return;
  DriveStatus status = DriveStatus::kUnknown;
  status = probe->Read().status;
  std::lock_guard lock(mutex_);
  last_status_ = status;
}

void Drive::FollowDrive(DriveEvent event, DriveProbe& probe) {
  std::lock_guard op(operation_);
  {
    // A watcher being replaced may still wake once.
    std::lock_guard lock(mutex_);
    if (!watcher_ || &watcher_->probe() != &probe) return;
  }
  bool changed = false;
  if (event == DriveEvent::kEjectRequested) {
    // The drive's button asks us to eject: the same path as the panel's.
    changed = !tray_open() && OpenTrayOp() == DriveResult::kOk;
  } else {
    DriveReading reading;
    reading = probe.Read();  // its own fd, no libcdio: no wake-up of the worker
    changed = FollowOp(reading);
  }
  std::function<void()> tell;
  {
    std::lock_guard lock(mutex_);
    if (changed) tell = listener_;
  }
  if (tell) tell();
}

bool Drive::FollowOp(const DriveReading& reading) {
  bool open = false;
  bool known = false;
  bool was_spinning = false;
  DriveStatus before = DriveStatus::kUnknown;
  {
    std::lock_guard lock(mutex_);
    before = std::exchange(last_status_, reading.status);
    open = tray_open_;
    known = toc_.has_value() || opening_;
    was_spinning = spinning_up_;
  }
  switch (reading.status) {
    case DriveStatus::kTrayOpen:
      if (open) return false;
      DropDiscOp();
      break;
    case DriveStatus::kNoDisc:
    case DriveStatus::kNotReady: {
      const bool spinning = reading.status == DriveStatus::kNotReady;
      if (!open && !known && spinning == was_spinning) return false;
      if (open || known) DropDiscOp();
      std::lock_guard lock(mutex_);
      spinning_up_ = spinning;
      break;
    }
    case DriveStatus::kDiscOk:
      if (!open && !reading.media_changed && (known || before == DriveStatus::kDiscOk)) {
        return false;  // the same disc, taken in or tried already
      }
      DropDiscOp();
      {
        std::lock_guard lock(mutex_);
        tray_open_ = false;
        last_error_.clear();
      }
      OpenByNameOp(true, 0);
      return true;
    case DriveStatus::kUnknown:
      return false;
  }
  std::lock_guard lock(mutex_);
  tray_open_ = reading.status == DriveStatus::kTrayOpen;
  return true;
}

void Drive::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

bool Drive::tray_open() const {
  std::lock_guard lock(mutex_);
  return tray_open_;
}

bool Drive::ReadyLocked() const { return !tray_open_ && toc_.has_value(); }

bool Drive::disc_ready() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked();
}

bool Drive::settling() const {
  std::lock_guard lock(mutex_);
  return !tray_open_ && !toc_ && (opening_ || spinning_up_);
}

std::optional<Toc> Drive::toc() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked() ? toc_ : std::nullopt;
}

std::optional<DiscTitles> Drive::titles() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked() ? std::optional(titles_) : std::nullopt;
}

std::optional<DiscTitles> Drive::shown_titles() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked() ? shown_titles_ : std::nullopt;
}

DriveResult Drive::TellTitle(int number, std::string title) {
  std::lock_guard lock(mutex_);
  if (!ReadyLocked()) return DriveResult::kNotReady;
  if (number == 0) {
    shown_titles_ = DiscTitles{std::move(title), {}, {}};
  } else if (shown_titles_) {
    std::erase_if(shown_titles_->tracks, [&](const TrackTitles& t) { return t.number == number; });
    shown_titles_->tracks.push_back({number, std::move(title), {}});
  }
  return DriveResult::kOk;
}

bool Drive::TakeMediaChange() {
  std::lock_guard lock(mutex_);
  return std::exchange(media_changed_, false);
}

std::uint32_t Drive::DeviceParameters() const {
  std::lock_guard lock(mutex_);
  using namespace device_bits;
  std::uint32_t bits = kDoorUnlocked | kCookedAndRaw | kPlaysAudio | kAudioChannelControl | kRedBookAndHsg;
  if (tray_open_) bits |= kDoorOpen;
  // With the tray out the drive sees no disc, whatever lies on the tray; a
  // disc still opening or spinning up is there, just not ready.
  if (tray_open_ || (!toc_ && !opening_ && !spinning_up_)) bits |= kNoDisc;
  return bits;
}

std::string Drive::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

DriveResult Drive::Play(std::int32_t start_lsn, std::uint32_t frames) {
  std::lock_guard lock(mutex_);
  if (!ReadyLocked()) return DriveResult::kNotReady;
  if (start_lsn < 0 || start_lsn >= toc_->leadout_lsn) return DriveResult::kNoSuchSector;
  if (frames == 0) {
    playback_.StopAt(start_lsn);
    return DriveResult::kOk;
  }
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{start_lsn} + frames, toc_->leadout_lsn);
  playback_.Start(source_.get(), start_lsn, static_cast<std::int32_t>(end));
  worker_.Wake();
  return DriveResult::kOk;
}

DriveResult Drive::Seek(std::int32_t lsn) {
  std::lock_guard lock(mutex_);
  if (!ReadyLocked()) return DriveResult::kNotReady;
  if (lsn < 0 || lsn >= toc_->leadout_lsn) return DriveResult::kNoSuchSector;
  playback_.StopAt(lsn);
  return DriveResult::kOk;
}

DriveResult Drive::Stop() {
  std::lock_guard lock(mutex_);
  if (!ReadyLocked()) return DriveResult::kNotReady;
  switch (playback_.state()) {
    case PlayState::kPlaying:
      playback_.Pause();
      break;
    case PlayState::kPaused:
      playback_.StopAt(playback_.position_lsn());
      break;
    case PlayState::kStopped:
      break;
  }
  return DriveResult::kOk;
}

DriveResult Drive::Resume() {
  std::lock_guard lock(mutex_);
  if (!ReadyLocked()) return DriveResult::kNotReady;
  return playback_.Resume() ? DriveResult::kOk : DriveResult::kNothingPaused;
}

DriveResult Drive::OpenTray() {
  std::lock_guard op(operation_);
  return OpenTrayOp();
}

DriveResult Drive::OpenTrayOp() {
  bool physical = false;
  bool has_source = false;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (tray_open_) return DriveResult::kOk;
    ++generation_;  // an open still running is not taken in
    opening_ = spinning_up_ = false;
    physical = physical_;
    has_source = source_ != nullptr;
    name = source_name_;
  }
  // Silent at once while the tray moves; a refused eject resumes the play.
  const bool was_playing = playback_.state() == PlayState::kPlaying;
  playback_.Pause();
  bool moved = true;
  // An image with no source open has nothing to close: no wait on the worker.
  if (physical || has_source) {
    worker_.Call([&] {
      std::unique_ptr<DiscSource> for_eject;
      DiscSource* source = nullptr;
      {
        std::lock_guard lock(mutex_);
        source = source_.get();
      }
      if (physical && source == nullptr) {
        // An empty drive: a handle only for the eject, when one opens.
        std::string ignored;
        for_eject = opener_(name, ignored);
        source = for_eject.get();
      }
      if (source != nullptr && source->IsPhysicalDrive() && source->Eject() == TrayMotion::kFailed) {
        moved = false;
        return;
      }
      // An image's eject is closing it; the disc stays on the tray by name.
      // The play ends before its source goes.
      playback_.Release();
      std::lock_guard lock(mutex_);
      source_.reset();
    });
  }
  {
    std::lock_guard lock(mutex_);
    if (!moved) {
      last_error_ = name + ": the tray would not open";
      if (was_playing) playback_.Resume();
      return DriveResult::kTrayStuck;
    }
    tray_open_ = true;
    toc_.reset();
    shown_titles_.reset();
    media_changed_ = false;
  }
  SettleOp();
  return DriveResult::kOk;
}

DriveResult Drive::CloseTray() {
  std::lock_guard op(operation_);
  return CloseTrayOp();
}

DriveResult Drive::CloseTrayOp() {
  bool physical = false;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (!tray_open_) return DriveResult::kOk;
    physical = physical_;
    name = source_name_;
  }
  bool moved = true;
  bool took_inserted = false;
  worker_.Call([&] {
    if (physical && !CloseDriveTray(name)) {
      moved = false;
      return;
    }
    // A disc put in by the script or a drop was opened already.
    if (!inserted_) return;
    std::lock_guard lock(mutex_);
    if (MountLocked(std::move(inserted_))) media_changed_ = true;
    took_inserted = true;
  });
  if (!moved) {
    std::lock_guard lock(mutex_);
    last_error_ = name + ": the tray would not close";
    return DriveResult::kTrayStuck;
  }
  {
    std::lock_guard lock(mutex_);
    tray_open_ = false;
  }
  if (!took_inserted && !name.empty()) OpenByNameOp(true, kOpenWaitMs);
  SettleOp();
  return DriveResult::kOk;
}

std::unique_ptr<DiscSource> Drive::OpenOnWorker(const std::string& what) {
  std::unique_ptr<DiscSource> source;
  std::string error;
  worker_.Call([&] { source = opener_(what, error); });
  if (!source) {
    std::lock_guard lock(mutex_);
    last_error_ = Naming(what, error);
  }
  return source;
}

void Drive::PressEject() {
  std::lock_guard op(operation_);
  if (tray_open()) {
    CloseTrayOp();
  } else {
    OpenTrayOp();
  }
}

bool Drive::Insert(const std::string& what) {
  std::unique_ptr<DriveWatcher> retired;
  std::lock_guard op(operation_);
  if (!tray_open()) {
    std::lock_guard lock(mutex_);
    last_error_ = "the tray is closed: nothing can be put in";
    return false;
  }
  auto source = OpenOnWorker(what);
  if (!source) return false;
  const bool physical = source->IsPhysicalDrive();
  worker_.Call([&] { inserted_ = std::move(source); });
  {
    std::lock_guard lock(mutex_);
    source_name_ = what;
    physical_ = physical;
  }
  WatchOp(retired);
  return true;
}

bool Drive::InsertAndClose(const std::string& path) {
  std::unique_ptr<DriveWatcher> retired;
  std::lock_guard op(operation_);
  // Open first: a file that is no disc leaves the drive as it was.
  auto source = OpenOnWorker(path);
  if (!source) return false;
  if (OpenTrayOp() != DriveResult::kOk) {
    worker_.Call([&] { source.reset(); });
    return false;
  }
  const bool physical = source->IsPhysicalDrive();
  worker_.Call([&] { inserted_ = std::move(source); });
  {
    std::lock_guard lock(mutex_);
    source_name_ = path;
    physical_ = physical;
  }
  WatchOp(retired);
  return CloseTrayOp() == DriveResult::kOk;
}

}  // namespace kestrel::platform
