// The CD-ROM drive behind the MSCDEX stand-in: a tray (open or closed), the
// disc in it, and the transport: play a range, pause, resume, seek, with the
// position of what the listener has heard. It answers the stand-in's
// questions and carries out its commands; it never looks at request bytes.
//
// A physical drive's tray moves (libcdio); an image or the demo disc has a
// virtual tray. A close reopens the source, so the TOC is always fresh. Every
// call into a source runs on the drive's worker thread; with a virtual clock
// there is no such thread and everything runs on the caller's.
//
// A physical drive is also followed: a tray opened by hand, a disc put in or
// swapped behind a closed tray, a drive that becomes ready, each change as the
// drive reports it (see DriveWatcher).
//
// It is also the drive's own front: the host's eject key, the script's
// drive-eject and insert, and dropped image files arrive as DriveButtons.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/audio_out.h"
#include "platform/discs/disc_source.h"
#include "platform/mscdex/drive_buttons.h"
#include "platform/mscdex/drive_watcher.h"
#include "platform/mscdex/drive_worker.h"
#include "platform/mscdex/playback.h"
#include "platform/os/clock.h"

namespace kestrel::platform {

enum class DriveResult {
  kOk,
  kNotReady,       // the tray is open or no disc is in
  kNoSuchSector,   // an address or track that is not on the disc
  kNothingPaused,  // resume without a pause
  kTrayStuck,      // a physical tray that would not move
};

// Device-parameter bits of the Device Status answer.
namespace device_bits {
inline constexpr std::uint32_t kDoorOpen = 1u << 0;
inline constexpr std::uint32_t kDoorUnlocked = 1u << 1;
inline constexpr std::uint32_t kCookedAndRaw = 1u << 2;
inline constexpr std::uint32_t kPlaysAudio = 1u << 4;
inline constexpr std::uint32_t kAudioChannelControl = 1u << 8;
inline constexpr std::uint32_t kRedBookAndHsg = 1u << 9;
inline constexpr std::uint32_t kNoDisc = 1u << 11;
}  // namespace device_bits

class Drive final : public DriveButtons {
 public:
  // Opens what goes into the tray: a KESTREL_CD value other than "" / "none".
  using Opener = std::function<std::unique_ptr<DiscSource>(const std::string& what, std::string& error)>;
  // Opens a physical drive for asking how it is; nullptr: it is not followed.
  using Prober = std::function<std::unique_ptr<DriveProbe>(const std::string& device)>;

  // `source_name` is KESTREL_CD's value: "" the first CD-ROM drive libcdio
  // finds, else the demo disc; "demo"; a device path; an image path. "none"
  // gives nullptr: there is no drive. A source that cannot be opened gives a
  // drive with no disc in it (see last_error()). The drive feeds `audio`
  // until it is destroyed, which must happen before `audio` goes.
  static std::unique_ptr<Drive> Create(Clock& clock, AudioOut& audio, std::string source_name);
  // The same with other ways of opening sources and drives (tests); `audio`
  // may be null. A physical drive is followed only with a real clock.
  static std::unique_ptr<Drive> Create(Clock& clock, AudioOut* audio, std::string source_name, Opener opener,
                                       Prober prober = {});

  struct Key {
   private:
    friend class Drive;
    Key() = default;
  };
  Drive(Key, Clock& clock, AudioOut* audio, Opener opener, Prober prober);
  ~Drive() override;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  bool tray_open() const;
  // The tray is closed and a readable disc is in it.
  bool disc_ready() const;
  // The tray is closed on a disc still opening or spinning up: the program
  // waits for it by asking again, until it is ready or gone.
  bool settling() const;
  std::optional<Toc> toc() const;
  // The titles the disc in the drive carries; nothing while no disc is ready.
  std::optional<DiscTitles> titles() const;
  // The titles the program shows for the disc in the drive, as it told them
  // (its catalogue's); nothing until it has, and once the disc is out.
  std::optional<DiscTitles> shown_titles() const;
  // Number 0 is the disc's title and starts the disc's set; any other a
  // track's. Not ready without a disc.
  DriveResult TellTitle(int number, std::string title);
  // True once after a disc went in by a close of the tray.
  bool TakeMediaChange();
  PlayState play_state() const { return playback_.state(); }
  bool playing() const { return playback_.state() == PlayState::kPlaying; }
  std::int32_t position_lsn() const { return playback_.position_lsn(); }
  std::uint32_t DeviceParameters() const;
  // Why the last source could not be opened or the tray would not move.
  std::string last_error() const;

  // Plays `frames` sectors from `start_lsn`, cut at the lead-out; 0 frames
  // only moves the head.
  DriveResult Play(std::int32_t start_lsn, std::uint32_t frames);
  // Moves the head; ends any play and forgets the resume point.
  DriveResult Seek(std::int32_t lsn);
  // Pauses a playing drive; stops a paused one, forgetting the resume point.
  DriveResult Stop();
  DriveResult Resume();
  DriveResult OpenTray();
  DriveResult CloseTray();

  // Called, on another thread, after the drive changed by itself.
  void SetChangeListener(std::function<void()> listener);

  void PressEject() override;
  bool Insert(const std::string& what) override;
  bool InsertAndClose(const std::string& path) override;

 private:
  // Methods named ...Op run with operation_ held and mutex_ free: they may
  // wait on the worker. Methods named ...Locked run with mutex_ held.
  void Load(std::string source_name);
  bool ReadyLocked() const;
  DriveResult OpenTrayOp();
  DriveResult CloseTrayOp();
  std::unique_ptr<DiscSource> OpenOnWorker(const std::string& what);
  // Takes `source` as the disc in the drive (on the worker, mutex_ held);
  // false (and no disc) when its TOC holds no track.
  bool MountLocked(std::unique_ptr<DiscSource> source);
  // Opens what the tray holds by name on the worker, waiting for it at most
  // `wait_ms`; an open that takes longer is taken in when it ends, as a
  // change of disc. `change`: the disc counts as a new one anyway.
  void OpenByNameOp(bool change, int wait_ms);
  void DropDiscOp();
  // Starts following the drive source_name_ names; the watcher it replaces
  // goes to `retired`, to be stopped once operation_ is released.
  void WatchOp(std::unique_ptr<DriveWatcher>& retired);
  // Takes the drive's reading after our own tray motion, so that the change
  // it made is not followed a second time.
  void SettleOp();
  DriveProbe* ProbeOp() const;
  void FollowDrive(DriveEvent event, DriveProbe& probe);
  // True when the drive's state changed.
  bool FollowOp(const DriveReading& reading);

  AudioOut* audio_;
  Opener opener_;
  Prober prober_;
  Playback playback_;
  DriveWorker worker_;  // after playback_: joined before it goes

  std::mutex operation_;
  mutable std::mutex mutex_;  // the state below; never held while waiting on the worker
  bool tray_open_ = false;
  std::string source_name_;               // what is in the tray; "" nothing
  bool physical_ = false;                 // source_name_ names a physical drive
  std::unique_ptr<DiscSource> source_;    // the disc being read; set on the worker
  std::unique_ptr<DiscSource> inserted_;  // put into the open tray; worker only
  std::optional<Toc> toc_;
  DiscTitles titles_;  // of the disc toc_ describes
  std::optional<DiscTitles> shown_titles_;
  bool media_changed_ = false;
  std::string last_error_;
  std::function<void()> listener_;
  std::unique_ptr<DriveWatcher> watcher_;  // while a physical drive is in
  DriveStatus last_status_ = DriveStatus::kUnknown;
  // A disc is behind the closed tray but not ready: opening, or spinning up.
  bool opening_ = false;
  bool spinning_up_ = false;
  std::uint64_t generation_ = 0;  // bumped when the tray's content changes
};

}  // namespace kestrel::platform
