/*
 * Answers interrupt 2Fh as a CD-ROM drive would. Handle takes the registers, Request decodes the
 * device request at ES:BX, the two Ioctl functions serve the control blocks it points to, and the
 * status they return is written back into the request. No timer runs: a play is stored as start
 * frame, length and start time, and Update turns these into a position from the clock, so it has
 * to run before pos_ or playing_ is read.
 */
#include "fake_drive.h"

#include <utility>

namespace kestrel::testing {
namespace {

using platform::FarPtr;

constexpr std::uint16_t kNotReady = 0x8002;
constexpr std::uint16_t kGeneralFailure = 0x800C;

// Bits 16 to 23 hold minutes, 8 to 15 seconds and 0 to 7 frames, with 75 frames to a second;
// 0x010200 gives 4500 + 150 = 4650. The top byte is ignored.
std::int32_t FromRedBook(std::uint32_t a) {
  return static_cast<std::int32_t>(((a >> 16) & 0xFF) * 4500 + ((a >> 8) & 0xFF) * 75 + (a & 0xFF));
}

std::uint32_t ToRedBook(std::int32_t frames) {
  const auto f = static_cast<std::uint32_t>(frames);
  return ((f / 4500) << 16) | (((f / 75) % 60) << 8) | (f % 75);
}

FarPtr At(FarPtr p, int add) { return FarPtr{p.segment, static_cast<std::uint16_t>(p.offset + add)}; }

void WriteMsf(platform::RealModeMemory& m, FarPtr p, std::int32_t frames) {
  m.Write8(p, static_cast<std::uint8_t>(frames / 4500));
  m.Write8(At(p, 1), static_cast<std::uint8_t>((frames / 75) % 60));
  m.Write8(At(p, 2), static_cast<std::uint8_t>(frames % 75));
}

}  // namespace

// Each track starts where the one before ends: lengths {20, 5} give starts 150 and 1650 and a
// lead-out of 2025. An empty list leaves the lead-out at 150 with no starts.
FakeDisc FakeDisc::WithLengths(const std::vector<int>& seconds, int firstTrack) {
  FakeDisc disc;
  disc.firstTrack = firstTrack;
  std::int32_t at = Frames(0, 2);
  for (int s : seconds) {
    disc.starts.push_back(at);
    at += s * 75;
  }
  disc.leadOut = at;
  return disc;
}

FakeDrive::FakeDrive(platform::Machine& machine, platform::Clock& clock, std::uint8_t driveLetter)
    : machine_(machine), clock_(clock), driveLetter_(driveLetter) {
  // The handler holds this object's address, so the drive must stay in place for as long as the
  // interrupt can be raised.
  machine_.SetVector(0x2F, [this](platform::Regs& r) { Handle(r); });
}

void FakeDrive::Insert(std::optional<FakeDisc> disc) {
  disc_ = std::move(disc);
  doorOpen_ = false;
  playing_ = paused_ = false;
  pos_ = 150;
  // Dating the close back by the delay makes a disc ready at once; a longer delay set afterwards
  // holds it back again until the clock has caught up.
  closedAtMs_ = clock_.NowMs() - readyDelayMs_;
}

void FakeDrive::StartPlaying(int track) {
  playing_ = true;
  paused_ = false;
  // Needs an inserted disc that has this track. Nothing is added to plays_, so the record holds
  // requests that came through the interrupt only.
  playStart_ = pos_ = disc_->Start(track);
  playCount_ = disc_->leadOut - playStart_;
  playStartMs_ = clock_.NowMs();
}

bool FakeDrive::playing() {
  Update();
  return playing_;
}

std::int32_t FakeDrive::position() {
  Update();
  return pos_;
}

void FakeDrive::Handle(platform::Regs& r) {
  if (r.ax == 0x1500) {
    if (installed_) {
      r.bx = 1;
      r.cx = driveLetter_;
    }
    return;
  }
  if (r.ax != 0x1510 || !installed_ || r.cx != driveLetter_) return;
  const FarPtr request{r.es, r.bx};
  machine_.memory().Write16(At(request, 3), Request(request));
}

void FakeDrive::Update() {
  if (!playing_) return;
  // Counted from the start of the play, not added up call by call, so rounding down cannot build
  // up: 1010 ms gives 75 frames.
  const std::int64_t played = (clock_.NowMs() - playStartMs_) * 75 / 1000;
  if (played >= playCount_) {
    playing_ = false;
    pos_ = playStart_ + playCount_;
  } else {
    pos_ = playStart_ + static_cast<std::int32_t>(played);
  }
}

bool FakeDrive::Ready() const { return !doorOpen_ && disc_ && clock_.NowMs() - closedAtMs_ >= readyDelayMs_; }

int FakeDrive::TrackAt(std::int32_t frames) const {
  int track = disc_->firstTrack;
  for (int t = disc_->firstTrack; t <= disc_->lastTrack(); ++t) {
    if (disc_->Start(t) <= frames) track = t;
  }
  return track;
}

void FakeDrive::OpenTray() {
  // Brings pos_ up to date while playing_ is still set; once that is cleared, Update returns early
  // and the position stays frozen.
  Update();
  doorOpen_ = true;
  playing_ = paused_ = false;
}

std::uint16_t FakeDrive::Request(FarPtr request) {
  Update();
  auto& m = machine_.memory();
  const std::uint8_t command = m.Read8(At(request, 2));
  switch (command) {
    case 3:
      return IoctlInput(FarPtr::FromPacked(m.Read32(At(request, 14))));
    case 12:
      return IoctlOutput(FarPtr::FromPacked(m.Read32(At(request, 14))));
    case 131:  // SEEK stops play
      if (!Ready()) return kNotReady;
      playing_ = paused_ = false;
      pos_ = FromRedBook(m.Read32(At(request, 20)));
      seeks_.push_back(pos_);
      return Done();
    case 132: {  // PLAY AUDIO
      if (!Ready()) return kNotReady;
      const std::int32_t start = FromRedBook(m.Read32(At(request, 14)));
      const auto count = static_cast<std::int32_t>(m.Read32(At(request, 18)));
      // Recorded before the range check, so plays() also shows requests refused as out of range,
      // but not those refused as not ready.
      plays_.push_back({start, count});
      if (count <= 0 || start < disc_->Start(disc_->firstTrack) || start >= disc_->leadOut) return kGeneralFailure;
      playing_ = true;
      paused_ = false;
      playStart_ = pos_ = start;
      playCount_ = count;
      playStartMs_ = clock_.NowMs();
      return Done();
    }
    case 133:  // STOP AUDIO: pauses a playing disc, forgets the resume point otherwise
      ++stops_;
      // A second STOP finds playing_ clear and so drops paused_, after which RESUME is refused.
      paused_ = playing_;
      playing_ = false;
      // Keeps the end frame: 4500 frames from 150, stopped at 525, leave 4125, and RESUME from 525
      // again ends at 4650.
      if (paused_) playCount_ -= pos_ - playStart_;
      return Done();
    case 136:  // RESUME AUDIO
      ++resumes_;
      if (!paused_ || !Ready()) return kGeneralFailure;
      paused_ = false;
      playing_ = true;
      playStart_ = pos_;
      playStartMs_ = clock_.NowMs();
      return Done();
    default:
      return 0x8003;
  }
}

std::uint16_t FakeDrive::IoctlInput(FarPtr block) {
  auto& m = machine_.memory();
  switch (m.Read8(block)) {
    case 0x06: {  // Device Status
      std::uint32_t params = 0;
      if (doorOpen_) params |= 0x0001;
      if (doorOpen_ || !disc_) params |= 0x0800;
      m.Write32(At(block, 1), params);
      return Done();
    }
    case 0x0A:  // Audio Disk Info
      ++discInfoQuestions_;
      if (!Ready()) return kNotReady;
      m.Write8(At(block, 1), static_cast<std::uint8_t>(disc_->firstTrack));
      m.Write8(At(block, 2), static_cast<std::uint8_t>(disc_->lastTrack()));
      m.Write8(At(block, 3), static_cast<std::uint8_t>(disc_->leadOut % 75));
      m.Write8(At(block, 4), static_cast<std::uint8_t>((disc_->leadOut / 75) % 60));
      m.Write8(At(block, 5), static_cast<std::uint8_t>(disc_->leadOut / 4500));
      return Done();
    case 0x0B: {  // Audio Track Info
      if (!Ready()) return kNotReady;
      const int track = m.Read8(At(block, 1));
      if (track < disc_->firstTrack || track > disc_->lastTrack()) return kGeneralFailure;
      m.Write32(At(block, 2), ToRedBook(disc_->Start(track)));
      m.Write8(At(block, 6), 0x01);
      return Done();
    }
    case 0x0C: {  // Audio Q-Channel Info
      ++positionQuestions_;
      if (!Ready()) return kNotReady;
      const int track = TrackAt(pos_);
      const std::int32_t within = pos_ >= disc_->Start(track) ? pos_ - disc_->Start(track) : 0;
      m.Write8(At(block, 1), 0x01);
      m.Write8(At(block, 2), static_cast<std::uint8_t>(track));
      m.Write8(At(block, 3), 1);
      WriteMsf(m, At(block, 4), within);
      m.Write8(At(block, 7), 0);
      WriteMsf(m, At(block, 8), pos_);
      return Done();
    }
    default:
      return 0x8003;
  }
}

std::uint16_t FakeDrive::IoctlOutput(FarPtr block) {
  switch (machine_.memory().Read8(block)) {
    case 0x00:
      ++ejects_;
      OpenTray();
      return Done();
    case 0x05:
      ++closes_;
      if (doorOpen_) {
        doorOpen_ = false;
        if (pending_) {
          disc_ = std::move(pending_);
          // A moved-from optional still counts as holding a value; without the reset the next
          // close would load an emptied disc.
          pending_.reset();
        }
        pos_ = 150;
        closedAtMs_ = clock_.NowMs();
      }
      return Done();
    default:
      return 0x8003;
  }
}

}  // namespace kestrel::testing
