// A disc whose samples name their own place: the left sample of every frame
// is its sector's LSN, the right one the frame's index in the sector, so what
// comes out of the drive says exactly which sectors played, in which order.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_out.h"
#include "platform/discs/disc_source.h"
#include "platform/machine/machine.h"
#include "platform/mscdex/drive.h"
#include "platform/mscdex/mscdex.h"
#include "platform/os/clock.h"
#include "support/temp_folder.h"

namespace kestrel::platform::testing {

class CountingDisc final : public DiscSource {
 public:
  explicit CountingDisc(Toc toc, std::string name) : toc_(std::move(toc)), name_(std::move(name)) {}

  // Three tracks: audio at LSN 0 and 1000, data at 2500; lead-out at 4000.
  static Toc ThreeTracks() { return Toc{1, 3, {{1, 0, true}, {2, 1000, true}, {3, 2500, false}}, 4000}; }
  // Two audio tracks, for telling a second disc apart.
  static Toc TwoTracks() { return Toc{1, 2, {{1, 0, true}, {2, 600}}, 1500}; }

  const Toc& toc() const override { return toc_; }
  DiscTitles titles() const override { return carried; }
  std::string Describe() const override { return name_; }
  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    ++reads;
    for (int s = 0; s < count; ++s) {
      for (int f = 0; f < 588; ++f) {
        std::uint8_t* p = out.data() + (static_cast<std::size_t>(s) * 588 + static_cast<std::size_t>(f)) * 4;
        const auto l = static_cast<std::uint16_t>(lsn + s);
        const auto r = static_cast<std::uint16_t>(f);
        p[0] = static_cast<std::uint8_t>(l);
        p[1] = static_cast<std::uint8_t>(l >> 8);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = static_cast<std::uint8_t>(r >> 8);
      }
    }
    return true;
  }

  int reads = 0;
  DiscTitles carried;

 private:
  Toc toc_;
  std::string name_;
};

// A counting disc in a physical drive whose tray moves, or is stuck.
class DriveDisc final : public DiscSource {
 public:
  explicit DriveDisc(bool stuck) : disc_(CountingDisc::ThreeTracks(), "drive"), stuck_(stuck) {}
  const Toc& toc() const override { return disc_.toc(); }
  std::string Describe() const override { return disc_.Describe(); }
  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    return disc_.ReadAudio(lsn, count, out);
  }
  bool IsPhysicalDrive() const override { return true; }
  TrayMotion Eject() override { return stuck_ ? TrayMotion::kFailed : TrayMotion::kMoved; }

 private:
  CountingDisc disc_;
  bool stuck_;
};

// "disc", "other" and "long" (one four-minute track) open counting discs, the
// two /dev/kestrel-* names a counting disc in a physical drive; anything else
// fails like a missing image.
inline Drive::Opener TestOpener() {
  return [](const std::string& what, std::string& error) -> std::unique_ptr<DiscSource> {
    if (what == "disc") {
      auto disc = std::make_unique<CountingDisc>(CountingDisc::ThreeTracks(), what);
      disc->carried = DiscTitles{"Counted", "The Band", {{2, "Two", ""}}};
      return disc;
    }
    if (what == "other") return std::make_unique<CountingDisc>(CountingDisc::TwoTracks(), what);
    if (what == "from3") {  // a disc whose tracks are numbered 3 to 5
      return std::make_unique<CountingDisc>(Toc{3, 5, {{3, 0, true}, {4, 600, true}, {5, 1200, true}}, 2000}, what);
    }
    if (what == "long") return std::make_unique<CountingDisc>(Toc{1, 1, {{1, 0, true}}, 4 * 60 * 75}, what);
    if (what == "/dev/kestrel-stuck") return std::make_unique<DriveDisc>(true);
    if (what == "/dev/kestrel-moves") return std::make_unique<DriveDisc>(false);
    error = "no such image";
    return nullptr;
  };
}

// Interleaved stereo frames of a WAV file, read back through libsndfile.
inline std::vector<std::int16_t> ReadWav(const std::string& path, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_short(f, samples.data(), info.frames);
  if (rate != nullptr) *rate = info.samplerate;
  sf_close(f);
  return samples;
}

struct TempDir : ::kestrel::testing_support::TempFolder {
  TempDir() : TempFolder("kestrel-drive") {}
};

// A machine with the stand-in on INT 2Fh over a drive on a virtual clock,
// writing what it plays to a WAV file; requests are laid out by hand.
class Bench {
 public:
  static constexpr FarPtr kRequest{0x1000, 0x0010};
  static constexpr FarPtr kBlock{0x2000, 0x0020};

  explicit Bench(const std::string& source_name = "disc")
      : audio(AudioOut::Create(clock, dir / "out.wav")),
        drive(Drive::Create(clock, audio.get(), source_name, TestOpener())),
        mscdex(drive.get()) {
    mscdex.Install(machine);
  }

  RealModeMemory& mem() { return machine.memory(); }

  // Raises INT 2Fh/1510h for the request already in memory; the status word.
  std::uint16_t Raise(std::uint16_t cx = 3) {
    Regs r;
    r.ax = 0x1510;
    r.cx = cx;
    r.es = kRequest.segment;
    r.bx = kRequest.offset;
    machine.Interrupt(0x2F, r);
    return mem().Read16(At(kRequest, 3));
  }

  void Header(std::uint8_t command, std::uint8_t length = 13) {
    for (std::uint16_t i = 0; i < 26; ++i) mem().Write8(At(kRequest, i), 0);
    mem().Write8(kRequest, length);
    mem().Write8(At(kRequest, 2), command);
  }

  std::uint16_t Ioctl(std::uint8_t command, std::vector<std::uint8_t> block, std::uint16_t count) {
    Header(command);
    mem().Write8(At(kRequest, 13), 1);
    mem().Write32(At(kRequest, 14), kBlock.Packed());
    mem().Write16(At(kRequest, 18), count);
    for (std::uint16_t i = 0; i < 16; ++i) mem().Write8(At(kBlock, i), 0xEE);  // shows what was not written
    for (std::size_t i = 0; i < block.size(); ++i) mem().Write8(At(kBlock, static_cast<std::uint16_t>(i)), block[i]);
    return Raise();
  }
  std::vector<std::uint8_t> Block(std::uint16_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::uint16_t i = 0; i < n; ++i) b[i] = mem().Read8(At(kBlock, i));
    return b;
  }

  std::uint16_t DiskInfo() { return Ioctl(3, {0x0A}, 6); }
  std::uint16_t DeviceStatus() { return Ioctl(3, {0x06}, 5); }
  std::uint32_t DeviceParameters() { return mem().Read32(At(kBlock, 1)); }
  std::uint16_t TrackInfo(std::uint8_t track) { return Ioctl(3, {0x0B, track}, 7); }
  std::uint16_t QChannel() { return Ioctl(3, {0x0C, 1, 1}, 11); }
  std::uint16_t Eject() { return Ioctl(12, {0x00}, 1); }
  std::uint16_t Close() { return Ioctl(12, {0x05}, 1); }

  // Red Book address of an LSN, as the program packs it.
  static std::uint32_t RedBook(std::int32_t lsn) {
    const std::int32_t t = lsn + 150;
    return static_cast<std::uint32_t>((t / 4500) << 16 | (t / 75 % 60) << 8 | t % 75);
  }
  std::uint16_t Play(std::uint32_t start, std::uint32_t frames, std::uint8_t mode = 1) {
    Header(132);
    mem().Write8(At(kRequest, 13), mode);
    mem().Write32(At(kRequest, 14), start);
    mem().Write32(At(kRequest, 18), frames);
    return Raise();
  }
  std::uint16_t PlayLsn(std::int32_t lsn, std::uint32_t frames) { return Play(RedBook(lsn), frames); }
  std::uint16_t Seek(std::uint32_t start, std::uint8_t mode = 1) {
    Header(131);
    mem().Write8(At(kRequest, 13), mode);
    mem().Write32(At(kRequest, 20), start);
    return Raise();
  }
  // STOP and RESUME carry no block: transfer address 0:0, count 0.
  std::uint16_t Bare(std::uint8_t command) {
    Header(command);
    mem().Write8(At(kRequest, 13), 1);
    return Raise();
  }
  std::uint16_t Stop() { return Bare(133); }
  std::uint16_t Resume() { return Bare(136); }

  static constexpr FarPtr At(FarPtr p, std::uint16_t add) {
    return FarPtr{p.segment, static_cast<std::uint16_t>(p.offset + add)};
  }

  // Ends the WAV file so it can be read.
  std::vector<std::int16_t> Heard() {
    drive.reset();
    audio.reset();
    return ReadWav(dir / "out.wav");
  }

  TempDir dir;
  VirtualClock clock;
  Machine machine;
  std::unique_ptr<AudioOut> audio;
  std::unique_ptr<Drive> drive;
  Mscdex mscdex;
};

}  // namespace kestrel::platform::testing
