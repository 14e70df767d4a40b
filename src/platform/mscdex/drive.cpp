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
  return Create(clock, &audio, std::move(source_name),
                [](const std::string& what, std::string& error) { return OpenDiscSource(what, error); });
}

std::unique_ptr<Drive> Drive::Create(Clock& clock, AudioOut* audio, std::string source_name, Opener opener) {
  if (source_name == "none") return nullptr;
  auto drive = std::make_unique<Drive>(Key{}, clock, audio, std::move(opener));
  drive->Load(std::move(source_name));
  if (audio != nullptr) audio->SetFeed(&drive->playback_);
  return drive;
}

Drive::Drive(Key, Clock& clock, AudioOut* audio, Opener opener)
    : audio_(audio),
      opener_(std::move(opener)),
      playback_(clock.IsVirtual()),
      worker_(!clock.IsVirtual(), [this] { return playback_.ReadAhead(); }) {
  playback_.SetRefillWanted([this] { worker_.Wake(); });
}

Drive::~Drive() {
  if (audio_ != nullptr) audio_->SetFeed(nullptr);
  playback_.Release();
  // Sources are closed where they were opened.
  worker_.Call([this] {
    source_.reset();
    inserted_.reset();
  });
}

void Drive::Load(std::string source_name) {
  std::lock_guard lock(mutex_);
  worker_.Call([&] {
    // Looking for a drive is a libcdio call too, so it belongs here.
    if (source_name.empty()) {
      source_name = FindFirstCdDrive();
      if (source_name.empty()) source_name = "demo";
    }
    source_name_ = source_name;
    std::string error;
    auto source = opener_(source_name_, error);
    if (!source) last_error_ = Naming(source_name_, error);
    physical_ = source ? source->IsPhysicalDrive() : NamesADevice(source_name_);
    Mount(std::move(source));
  });
}

bool Drive::Mount(std::unique_ptr<DiscSource> source) {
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
  shown_titles_.reset();
  media_changed_ = false;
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
  return true;
}

bool Drive::InsertAndClose(const std::string& path) {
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
  return CloseTrayLocked() == DriveResult::kOk;
}

}  // namespace kestrel::platform
