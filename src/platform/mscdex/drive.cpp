#include "platform/mscdex/drive.h"

#include <algorithm>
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
      worker_(!clock.IsVirtual(), [this] { return playback_.ReadAhead(); }) {}

Drive::~Drive() {
  // Stopped before anything it follows goes, and outside mutex_, which a
  // wake-up it is handling may wait for.
  std::unique_ptr<DriveWatcher> watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = std::move(watcher_);
  }
  watcher.reset();
  if (audio_ != nullptr) audio_->SetFeed(nullptr);
  playback_.Release();
  // Sources are closed where they were opened.
  worker_.Call([this] {
    source_.reset();
    inserted_.reset();
  });
}

void Drive::Load(std::string source_name) {
  std::unique_ptr<DriveWatcher> retired;
  std::lock_guard lock(mutex_);
  worker_.Call([&] {
    if (source_name.empty()) {
      source_name = FindFirstCdDrive();
      if (source_name.empty()) source_name = "demo";
    }
    source_name_ = source_name;
    physical_ = NamesADevice(source_name_);
  });
  WatchLocked(retired);
  if (watcher_) {
    // A drive without a ready disc is not opened: its table would be read
    // through the kernel's retries. The watcher takes the disc in later.
    DriveReading reading;
    worker_.Call([&] { reading = watcher_->probe().Read(); });
    last_status_ = reading.status;
    if (reading.status == DriveStatus::kTrayOpen) {
      tray_open_ = true;
      return;
    }
    if (reading.status == DriveStatus::kNoDisc || reading.status == DriveStatus::kNotReady) {
      last_error_ = source_name_ + (reading.status == DriveStatus::kNoDisc ? ": the drive holds no disc"
                                                                           : ": the drive is not ready yet");
      return;
    }
  }
  MountByNameLocked();
}

bool Drive::MountByNameLocked() {
  bool mounted = false;
  worker_.Call([&] {
    std::string error;
    auto source = opener_(source_name_, error);
    if (!source) last_error_ = Naming(source_name_, error);
    if (source) physical_ = source->IsPhysicalDrive();
    mounted = Mount(std::move(source));
  });
  return mounted;
}

void Drive::DropDiscLocked() {
  playback_.Pause();  // silent at once, even while the worker is busy
  worker_.Call([&] {
    playback_.Release();
    source_.reset();
  });
  toc_.reset();
  media_changed_ = false;
}

void Drive::WatchLocked(std::unique_ptr<DriveWatcher>& retired) {
  retired = std::move(watcher_);
  if (!physical_ || !prober_ || !worker_.threaded()) return;
  std::unique_ptr<DriveProbe> probe;
  worker_.Call([&] { probe = prober_(source_name_); });
  if (!probe) return;
  watcher_ = std::make_unique<DriveWatcher>(std::move(probe),
                                            [this](DriveEvent event, DriveProbe& asked) { FollowDrive(event, asked); });
}

void Drive::SettleLocked() {
  if (!watcher_) return;
  worker_.Call([&] { last_status_ = watcher_->probe().Read().status; });
}

void Drive::FollowDrive(DriveEvent event, DriveProbe& probe) {
  std::function<void()> tell;
  {
    std::lock_guard lock(mutex_);
    // A watcher being replaced may still wake once.
    if (!watcher_ || &watcher_->probe() != &probe) return;
    bool changed = false;
    if (event == DriveEvent::kEjectRequested) {
      // The drive's button asks us to eject: the same path as the panel's.
      changed = !tray_open_ && OpenTrayLocked() == DriveResult::kOk;
    } else {
      DriveReading reading;
      worker_.Call([&] { reading = probe.Read(); });
      changed = FollowLocked(reading);
    }
    if (changed) tell = listener_;
  }
  if (tell) tell();
}

bool Drive::FollowLocked(const DriveReading& reading) {
  const DriveStatus before = std::exchange(last_status_, reading.status);
  switch (reading.status) {
    case DriveStatus::kTrayOpen:
      if (tray_open_) return false;
      DropDiscLocked();
      tray_open_ = true;
      return true;
    case DriveStatus::kNoDisc:
    case DriveStatus::kNotReady:
      if (!tray_open_ && !toc_) return false;
      DropDiscLocked();
      tray_open_ = false;
      return true;
    case DriveStatus::kDiscOk:
      if (!tray_open_ && !reading.media_changed && (toc_ || before == DriveStatus::kDiscOk)) {
        return false;  // the same disc, taken in or tried already
      }
      DropDiscLocked();
      tray_open_ = false;
      last_error_.clear();
      if (MountByNameLocked()) media_changed_ = true;
      return true;
    case DriveStatus::kUnknown:
      return false;
  }
  return false;
}

void Drive::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

bool Drive::Mount(std::unique_ptr<DiscSource> source) {
  source_ = std::move(source);
  toc_.reset();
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

bool Drive::tray_open() const {
  std::lock_guard lock(mutex_);
  return tray_open_;
}

bool Drive::ReadyLocked() const { return !tray_open_ && toc_.has_value(); }

bool Drive::disc_ready() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked();
}

std::optional<Toc> Drive::toc() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked() ? toc_ : std::nullopt;
}

std::optional<DiscTitles> Drive::titles() const {
  std::lock_guard lock(mutex_);
  return ReadyLocked() ? std::optional(titles_) : std::nullopt;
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
  // With the tray out the drive sees no disc, whatever lies on the tray.
  if (!ReadyLocked()) bits |= kNoDisc;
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
  std::lock_guard lock(mutex_);
  return OpenTrayLocked();
}

DriveResult Drive::OpenTrayLocked() {
  if (tray_open_) return DriveResult::kOk;
  // Silent at once while the tray moves; a refused eject resumes the play.
  const bool was_playing = playback_.state() == PlayState::kPlaying;
  playback_.Pause();
  bool moved = true;
  worker_.Call([&] {
    bool just_for_eject = false;
    if (physical_ && !source_) {
      // An empty drive: a handle only for the eject, when one opens.
      std::string ignored;
      source_ = opener_(source_name_, ignored);
      just_for_eject = source_ != nullptr;
    }
    if (source_ && source_->IsPhysicalDrive() && source_->Eject() == TrayMotion::kFailed) {
      moved = false;
      if (just_for_eject) source_.reset();
      return;
    }
    // An image's eject is closing it; the disc stays on the tray by name.
    // The play ends before its source goes.
    playback_.Release();
    source_.reset();
  });
  if (!moved) {
    last_error_ = source_name_ + ": the tray would not open";
    if (was_playing) playback_.Resume();
    return DriveResult::kTrayStuck;
  }
  tray_open_ = true;
  toc_.reset();
  media_changed_ = false;
  SettleLocked();
  return DriveResult::kOk;
}

DriveResult Drive::CloseTray() {
  std::lock_guard lock(mutex_);
  return CloseTrayLocked();
}

DriveResult Drive::CloseTrayLocked() {
  if (!tray_open_) return DriveResult::kOk;
  bool moved = true;
  worker_.Call([&] {
    if (physical_ && !CloseDriveTray(source_name_)) {
      moved = false;
      return;
    }
    std::unique_ptr<DiscSource> source = std::move(inserted_);
    if (!source && !source_name_.empty()) {
      std::string error;
      source = opener_(source_name_, error);
      if (!source) last_error_ = Naming(source_name_, error);
    }
    if (Mount(std::move(source))) media_changed_ = true;
  });
  if (!moved) {
    last_error_ = source_name_ + ": the tray would not close";
    return DriveResult::kTrayStuck;
  }
  tray_open_ = false;
  SettleLocked();
  return DriveResult::kOk;
}

std::unique_ptr<DiscSource> Drive::OpenOnWorker(const std::string& what) {
  std::unique_ptr<DiscSource> source;
  std::string error;
  worker_.Call([&] { source = opener_(what, error); });
  if (!source) last_error_ = Naming(what, error);
  return source;
}

void Drive::PressEject() {
  std::lock_guard lock(mutex_);
  if (tray_open_) {
    CloseTrayLocked();
  } else {
    OpenTrayLocked();
  }
}

bool Drive::Insert(const std::string& what) {
  std::unique_ptr<DriveWatcher> retired;
  std::lock_guard lock(mutex_);
  if (!tray_open_) {
    last_error_ = "the tray is closed: nothing can be put in";
    return false;
  }
  auto source = OpenOnWorker(what);
  if (!source) return false;
  const bool physical = source->IsPhysicalDrive();
  worker_.Call([&] { inserted_ = std::move(source); });
  source_name_ = what;
  physical_ = physical;
  WatchLocked(retired);
  return true;
}

bool Drive::InsertAndClose(const std::string& path) {
  std::unique_ptr<DriveWatcher> retired;
  std::lock_guard lock(mutex_);
  // Open first: a file that is no disc leaves the drive as it was.
  auto source = OpenOnWorker(path);
  if (!source) return false;
  if (OpenTrayLocked() != DriveResult::kOk) {
    worker_.Call([&] { source.reset(); });
    return false;
  }
  const bool physical = source->IsPhysicalDrive();
  worker_.Call([&] { inserted_ = std::move(source); });
  source_name_ = path;
  physical_ = physical;
  WatchLocked(retired);
  return CloseTrayLocked() == DriveResult::kOk;
}

}  // namespace kestrel::platform
