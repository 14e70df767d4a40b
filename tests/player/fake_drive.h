// A CD-ROM drive behind INT 2Fh for the player's tests: answers the
// installation check and the device requests the player sends, keeps a tray,
// a disc and a pickup whose position follows the virtual clock while it plays,
// and records every transport request.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/os/clock.h"

namespace kestrel::testing {

// A disc as frame counts on the drive's absolute time scale (track 1 of a
// pressed disc at 150 frames, 0:02:00).
struct FakeDisc {
  int firstTrack = 1;
  std::vector<std::int32_t> starts;  // one per track from firstTrack on
  std::int32_t leadOut = 0;

  int lastTrack() const { return firstTrack + static_cast<int>(starts.size()) - 1; }
  std::int32_t Start(int track) const { return starts[static_cast<std::size_t>(track - firstTrack)]; }
  // Tracks of the given lengths in seconds, the first at 0:02:00.
  static FakeDisc WithLengths(const std::vector<int>& seconds, int firstTrack = 1);
  static FakeDisc Even(int tracks, int seconds) { return WithLengths(std::vector<int>(tracks, seconds)); }
};

constexpr std::int32_t Frames(int minutes, int seconds, int frames = 0) {
  return (minutes * 60 + seconds) * 75 + frames;
}

class FakeDrive {
 public:
  FakeDrive(platform::Machine& machine, platform::Clock& clock, std::uint8_t driveLetter = 3);

  void Insert(std::optional<FakeDisc> disc);                         // tray closed with this disc (or none), ready
  void PressEjectButton() { OpenTray(); }                            // the drive's own button
  void PutBehindTray(FakeDisc disc) { pending_ = std::move(disc); }  // found at the next close
  void RemoveDisc() { disc_.reset(); }
  void StartPlaying(int track);  // as if another program had started it
  void set_ready_delay_ms(std::int64_t ms) { readyDelayMs_ = ms; }
  void set_installed(bool on) { installed_ = on; }

  struct Play {
    std::int32_t start;
    std::int32_t count;
  };
  const std::vector<Play>& plays() const { return plays_; }
  const std::vector<std::int32_t>& seeks() const { return seeks_; }
  int stops() const { return stops_; }
  int resumes() const { return resumes_; }
  int ejects() const { return ejects_; }
  int closes() const { return closes_; }
  int discInfoQuestions() const { return discInfoQuestions_; }
  int positionQuestions() const { return positionQuestions_; }
  bool door_open() const { return doorOpen_; }
  bool playing();
  std::int32_t position();

 private:
  void Handle(platform::Regs& regs);
  std::uint16_t Request(platform::FarPtr request);
  std::uint16_t IoctlInput(platform::FarPtr block);
  std::uint16_t IoctlOutput(platform::FarPtr block);
  void Update();
  void OpenTray();
  bool Ready() const;
  int TrackAt(std::int32_t frames) const;
  std::uint16_t Done() { return static_cast<std::uint16_t>(0x0100 | (playing_ ? 0x0200 : 0)); }

  platform::Machine& machine_;
  platform::Clock& clock_;
  std::uint8_t driveLetter_;
  bool installed_ = true;
  bool doorOpen_ = false;
  std::optional<FakeDisc> disc_;
  std::optional<FakeDisc> pending_;
  std::int64_t readyDelayMs_ = 0;
  std::int64_t closedAtMs_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  std::int32_t pos_ = 150;
  std::int32_t playStart_ = 0;
  std::int32_t playCount_ = 0;
  std::int64_t playStartMs_ = 0;
  std::vector<Play> plays_;
  std::vector<std::int32_t> seeks_;
  int stops_ = 0, resumes_ = 0, ejects_ = 0, closes_ = 0, discInfoQuestions_ = 0, positionQuestions_ = 0;
};

}  // namespace kestrel::testing
