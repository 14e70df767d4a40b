#include "platform/system/system.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/audio/audio_out.h"
#include "platform/keyboard/keyboard.h"
#include "platform/lookup/lookup_setting.h"
#include "platform/lookup/title_lookup.h"
#include "platform/mouse/mouse.h"
#include "platform/mscdex/drive.h"
#include "platform/mscdex/mscdex.h"
#include "platform/os/kept_file.h"
#include "platform/presenter/host.h"
#include "platform/presenter/quit_signals.h"
#include "platform/soundblaster/sound_blaster.h"
#include "platform/system/command_line.h"
#include "platform/system/media_controls.h"
#include "platform/system/readout_due.h"
#include "platform/system/window_icon.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

namespace {

std::optional<std::string> Get(const Environment& env, std::string_view name) {
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

std::string ExecutablePath(const std::vector<std::string>& argv) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  if (!argv.empty()) return std::filesystem::absolute(argv[0], ec).string();
  return "kstp";
}

HostOptions MakeHostOptions(const Environment& env, const std::string& config_folder) {
  HostOptions options = HostOptionsFromEnvironment([&env](std::string_view name) { return Get(env, name); });
  options.snapshot_dir = config_folder;
  return options;
}

// The drive, its audio output and the CD-ROM extensions come up on the first
// INT 2Fh call, so a run that ends on the console (the usage, a missing mouse)
// never opens an audio device or probes for CD-ROM drives.
class HostSystem final : public System, private DriveButtons, private CdGain {
 public:
  HostSystem(const std::vector<std::string>& argv, const Environment& env) {
    const std::string program_path = ResolveProgramPath(
        ExecutablePath(argv), env, AsksForUsage(argv) ? ConfigFolder::kLookOnly : ConfigFolder::kCreate);
    // Argument zero less its three-letter extension names the program's files.
    const std::string base = program_path.substr(0, program_path.size() >= 3 ? program_path.size() - 3 : 0);
    const std::string config_folder = std::filesystem::path(program_path).parent_path().string();
    lock_path_ = base + "LCK";
    config_path_ = base + "INI";
    const auto lookup = Get(env, "KESTREL_LOOKUP");
    const auto service = Get(env, "KESTREL_MUSICBRAINZ");
    lookup_settings_ =
        ChosenLookup(lookup ? lookup->c_str() : nullptr, service ? service->c_str() : nullptr, config_path_);

    HostOptions host_options = MakeHostOptions(env, config_folder);
    const bool virtual_time = host_options.video == HostOptions::Video::kHeadless && host_options.script_path;
    if (virtual_time) {
      clock_ = std::make_unique<VirtualClock>();
    } else {
      clock_ = std::make_unique<RealClock>();
    }

    vga_.Install(machine_);
    mouse_ = std::make_unique<Mouse>(Get(env, "KESTREL_MOUSE").value_or("") != "none");
    mouse_->Install(machine_);

    // A recording opens no audio device, so a WAV that cannot be made is
    // reported before anything else runs.
    if (auto wav = Get(env, "KESTREL_WAV")) audio_ = AudioOut::Create(*clock_, *wav);
    cd_source_ = Get(env, "KESTREL_CD").value_or("");
    machine_.SetVector(0x2F, [this](Regs& regs) {
      BringUpDrive();
      mscdex_->Handle(machine_, regs);
      // Every play, pause and stop comes through here, and so do the
      // program's questions of every turn, after a play ran out or a rest.
      audio_->SetActive(drive_ && drive_->playing());
    });

    if (auto model = ParseSoundBlasterSetting(Get(env, "KESTREL_SB"))) {
      sound_blaster_ = std::make_unique<SoundBlaster>(*model, base + "MIX", static_cast<CdGain*>(this));
      sound_blaster_->Attach(machine_.ports());
    }

    host_ = CreateHost(host_options, *clock_, vga_, *mouse_, keyboard_, static_cast<DriveButtons*>(this));
    host_->AddWaitSource(readout_due_);
    host_->AddWaitSource(asking_again_);
    host_->AddWaitSource(status_news_);
    host_->SetWindowIcon(WindowIcon());
    StartMediaControls(env, host_options);
    if (audio_) audio_->SetStreamEndListener([wake = &host_->wake_signal()] { wake->Raise(); });

    Runtime::Options options;
    options.args = argv;
    if (options.args.empty()) options.args.emplace_back();
    options.args[0] = program_path;
    options.env = env;
    options.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
    options.disc_titles = [this]() -> std::optional<DiscTitles> { return drive_ ? drive_->titles() : std::nullopt; };
    runtime_ = std::make_unique<Runtime>(std::move(options), *clock_, keyboard_, vga_, host_.get());
    graphics_ = std::make_unique<Graphics>(vga_);
  }

  ~HostSystem() override { Shutdown(); }

  Machine& machine() override { return machine_; }
  Runtime& runtime() override { return *runtime_; }
  Graphics& graphics() override { return *graphics_; }

  void Shutdown() override {
    if (runtime_) runtime_->Flush();
    // The drive feeds the audio output and the host presses the drive's
    // buttons: both go before what they use.
    if (audio_) audio_->SetStreamEndListener({});
    if (media_controls_) host_->RemoveWaitSource(*media_controls_);
    media_controls_.reset();
    host_.reset();
    machine_.SetVector(0x2F, {});
    mscdex_.reset();
    drive_.reset();
    audio_.reset();
    // Players take the lock file around each save; an ended one leaves none.
    RemoveIdleLockFile(lock_path_);
  }

 private:
  // A headless scripted run goes by the virtual clock and must not claim the
  // desktop's player name unless asked (KESTREL_MPRIS=1); KESTREL_MPRIS=0
  // keeps any run off the bus.
  void StartMediaControls(const Environment& env, const HostOptions& host_options) {
    const auto wanted = Get(env, "KESTREL_MPRIS").value_or("");
    const bool virtual_time = WantsVirtualClock(host_options);
    MediaControls::Options options;
    options.connect = wanted == "1" || (wanted != "0" && !virtual_time);
    options.can_raise = host_options.video == HostOptions::Video::kWindow;
    options.serve_each_turn = virtual_time;
    media_controls_ = std::make_unique<MediaControls>(
        *host_, vga_, [this] { return PanelViewOf(drive_.get()); }, *clock_, options);
    host_->AddWaitSource(*media_controls_);
  }

  void BringUpDrive() {
    if (mscdex_) return;
    if (!audio_) {
      audio_ = AudioOut::Create(*clock_, std::nullopt);
      // A play that runs out is shown at once, not at the program's next turn.
      if (host_) audio_->SetStreamEndListener([wake = &host_->wake_signal()] { wake->Raise(); });
    }
    audio_->SetCdVolume(left_level_, right_level_);
    if (cd_source_ != "none") drive_ = Drive::Create(*clock_, audio_.get(), cd_source_, Opener(), OpenDriveProbe);
    // A tray opened by hand or a disc put in is shown at once too.
    if (drive_ && host_) drive_->SetChangeListener([wake = &host_->wake_signal()] { wake->Raise(); });
    // A user who sees a disc play must not think the player found a CD.
    if (demo_by_default_) {
      std::fprintf(stderr,
                   "kstp: no CD drive found, so the built-in demo disc is in the drive; "
                   "play another with kstp IMAGE|DEVICE or KESTREL_CD=IMAGE|DEVICE\n");
    }
    // The drive then holds no disc; say why, beside the console rather than on it.
    if (drive_ && !drive_->last_error().empty()) {
      std::fprintf(stderr, "kstp: no disc in the drive: %s\n", drive_->last_error().c_str());
    }
    mscdex_ = std::make_unique<Mscdex>(drive_.get());
  }

  // Opens sources as the drive would, and notes when its search for a CD drive
  // found none and fell back to the demo disc. Runs on the drive's thread;
  // the note is read once Drive::Create has returned.
  Drive::Opener Opener() {
    return [this, searching = cd_source_.empty()](const std::string& what, std::string& error) mutable {
      if (searching && what == "demo") demo_by_default_ = true;
      searching = false;
      auto source = OpenDiscSource(what, error);
      if (lookup_settings_) {
        if (!title_lookup_) title_lookup_ = std::make_unique<TitleLookup>(*lookup_settings_, config_path_);
        source = title_lookup_->Fill(std::move(source));
      }
      return source;
    };
  }

  // The drive's own buttons, pressed from the host.
  void PressEject() override {
    BringUpDrive();
    if (drive_) drive_->PressEject();
  }
  bool Insert(const std::string& what) override {
    BringUpDrive();
    return drive_ && drive_->Insert(what);
  }
  bool InsertAndClose(const std::string& path) override {
    BringUpDrive();
    return drive_ && drive_->InsertAndClose(path);
  }

  // While the drive plays, the host sleeps until the readout's next change.
  struct ReadoutDue final : WaitSource {
    explicit ReadoutDue(const HostSystem& owner) : system(owner) {}
    std::optional<std::int64_t> deadline_ms(std::int64_t now_ms) const override {
      const Drive* drive = system.drive_.get();
      if (drive == nullptr || !drive->playing()) return std::nullopt;
      const auto toc = drive->toc();
      if (!toc) return std::nullopt;
      return NextReadoutChangeMs(*toc, drive->position_lsn(), now_ms);
    }
    const HostSystem& system;
  };

  // While a disc settles, and for a few turns after the drive refused a
  // request (not ready, a disc changed), the program asks again on its next
  // passes and shows what it then learns a pass later; its ready wait has a
  // time limit. No descriptor tells of that: the host gives it a turn a
  // second then, and otherwise sleeps until something happens.
  struct AskingAgain final : WaitSource {
    explicit AskingAgain(const HostSystem& owner) : system(owner) {}
    std::optional<std::int64_t> deadline_ms(std::int64_t now_ms) const override {
      const Drive* drive = system.drive_.get();
      if (drive == nullptr) return std::nullopt;
      if (drive->settling() || (system.mscdex_ && system.mscdex_->last_request_failed())) asked_ms = now_ms;
      if (!asked_ms || now_ms - *asked_ms > kTurnsAfterMs) return std::nullopt;
      return now_ms + kAskAgainMs;
    }
    static constexpr std::int64_t kAskAgainMs = 1000;
    static constexpr std::int64_t kTurnsAfterMs = 3000;
    mutable std::optional<std::int64_t> asked_ms;
    const HostSystem& system;
  };

  // The program acts on a changed drive status over two passes: a tray
  // found open marks the disc changed on one and shows it on the next. The
  // drive's news may wake the host once for both, so a change seen in a turn
  // gets one more turn at once.
  struct StatusNews final : WaitSource {
    explicit StatusNews(const HostSystem& owner) : system(owner) {}
    void BeforeWait() override {
      const std::uint64_t changes = system.mscdex_ ? system.mscdex_->status_changes() : 0;
      if (changes != seen) pending = true;
      seen = changes;
    }
    std::optional<std::int64_t> deadline_ms(std::int64_t now_ms) const override {
      return pending ? std::optional<std::int64_t>(now_ms) : std::nullopt;
    }
    void Dispatch() override { pending = false; }
    std::uint64_t seen = 0;
    bool pending = false;
    const HostSystem& system;
  };

  // The mixer's CD level, kept until the audio output exists.
  void SetCdVolume(int left_level, int right_level) override {
    left_level_ = left_level;
    right_level_ = right_level;
    if (audio_) audio_->SetCdVolume(left_level, right_level);
  }

  // First: a signal during the start-up (the window opening) is a quit
  // request too, never the default end without a shutdown.
  QuitSignals quit_signals_;
  Machine machine_;
  Vga vga_;
  Keyboard keyboard_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Mouse> mouse_;
  std::string cd_source_;
  std::string lock_path_;
  std::string config_path_;
  std::optional<LookupSettings> lookup_settings_;
  std::unique_ptr<TitleLookup> title_lookup_;  // used on the drive's thread only
  bool demo_by_default_ = false;
  int left_level_ = 15;
  int right_level_ = 15;
  std::unique_ptr<AudioOut> audio_;
  std::unique_ptr<Drive> drive_;
  std::unique_ptr<Mscdex> mscdex_;
  std::unique_ptr<SoundBlaster> sound_blaster_;
  std::unique_ptr<Host> host_;
  ReadoutDue readout_due_{*this};
  AskingAgain asking_again_{*this};
  StatusNews status_news_{*this};
  std::unique_ptr<MediaControls> media_controls_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Graphics> graphics_;
};

}  // namespace

std::unique_ptr<System> System::Create(const std::vector<std::string>& argv, const Environment& env) {
  return std::make_unique<HostSystem>(argv, env);
}

}  // namespace kestrel::platform
