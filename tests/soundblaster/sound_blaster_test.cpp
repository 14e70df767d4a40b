/*
 * Drives an emulated sound card through its I/O ports and checks what a program would read back.
 * Reset, data and status sit at fixed offsets from base 0x220, and mixer access takes two steps:
 * an index written to 0x224 chooses the register that 0x225 then reads or writes. Volume changes
 * are observed through a recording gain object, and persistence by building a second card on the
 * same state file.
 */
#include "platform/soundblaster/sound_blaster.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace kestrel::platform {
namespace {

TEST(SoundBlasterSetting, PicksTheModel) {
  auto unset = ParseSoundBlasterSetting(std::nullopt);
  ASSERT_TRUE(unset);
  EXPECT_EQ(unset->base_port, 0x220);
  EXPECT_EQ(unset->dsp_major, 4);
  EXPECT_EQ(unset->dsp_minor, 5);
  // "none" is a valid choice that yields an empty optional, unlike malformed text, which throws.
  EXPECT_FALSE(ParseSoundBlasterSetting(std::string("none")));
  auto pro = ParseSoundBlasterSetting(std::string("3.02"));
  ASSERT_TRUE(pro);
  EXPECT_EQ(pro->dsp_major, 3);
  EXPECT_EQ(pro->dsp_minor, 2);
  // In turn: no number, no minor part, trailing text, a negative major, and a major too large for
  // a byte.
  for (const char* bad : {"sb16", "4", "4.05x", "-1.0", "300.1"}) {
    EXPECT_THROW(ParseSoundBlasterSetting(std::string(bad)), std::invalid_argument) << bad;
  }
}

TEST(SoundBlaster, AnswersTheResetOnlyAfterTheFallingEdge) {
  Ports ports;
  SoundBlaster card({0x220, 4, 5}, "", nullptr);
  card.Attach(ports);
  EXPECT_EQ(ports.In(0x22E) & 0x80, 0);  // nothing waiting yet
  // Writing 1 only raises the reset line; the 0xAA answer is queued when 0 follows.
  ports.Out(0x226, 1);
  EXPECT_EQ(ports.In(0x22E) & 0x80, 0);
  ports.Out(0x226, 0);
  EXPECT_EQ(ports.In(0x22E) & 0x80, 0x80);
  EXPECT_EQ(ports.In(0x22A), 0xAA);
  EXPECT_EQ(ports.In(0x22C) & 0x80, 0);  // ready for a command
  // The version comes back as two bytes, major first, so the order of the reads matters.
  ports.Out(0x22C, 0xE1);
  EXPECT_EQ(ports.In(0x22A), 4);
  EXPECT_EQ(ports.In(0x22A), 5);
  EXPECT_EQ(ports.In(0x22E) & 0x80, 0);
}

TEST(SoundBlaster, MixerRegistersReadBackAndACorruptStateFileIsIgnored) {
  const std::string state = ::testing::TempDir() + "/sb-corrupt-" + std::to_string(::getpid());
  {
    FILE* f = std::fopen(state.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a number\n", f);
    std::fclose(f);
  }
  Ports ports;
  SoundBlaster card({0x220, 4, 5}, state, nullptr);
  card.Attach(ports);
  ports.Out(0x224, 0x28);
  EXPECT_EQ(ports.In(0x225), SoundBlaster::kDefaultCdVolume);
  ports.Out(0x225, 0xF0);
  EXPECT_EQ(ports.In(0x225), 0xF0);
  std::remove(state.c_str());
}

// The gain a card sets for each CD volume register value, per channel.
struct RecordingGain final : CdGain {
  // -1 is no real level, so a card that never set the gain would fail the unity check.
  int left = -1, right = -1;
  void SetCdVolume(int l, int r) override {
    left = l;
    right = r;
  }
};

TEST(SoundBlaster, ANewCardStartsAtUnityAndAProHearsThreeBitsAChannel) {
  struct Case {
    std::uint8_t dsp_major;
    std::uint8_t start;    // the register of a new card
    std::uint8_t written;  // then written
    int left, right;       // the levels heard after the write
  };
  // Version 4 uses each nibble whole: 0xE1 gives 14 and 1. Version 3 ignores a nibble's lowest
  // bit: 0xC5 gives 13 and 5, while the 1 in 0x10 gives 0.
  const Case cases[] = {
      {4, 0xFF, 0xE1, 14, 1}, {4, 0xFF, 0x10, 1, 0}, {3, 0xEE, 0xFE, 15, 15},
      {3, 0xEE, 0x10, 0, 0},  {3, 0xEE, 0x23, 3, 3}, {3, 0xEE, 0xC5, 13, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.written));
    // Declared before the card, which holds its address, so it is destroyed after it.
    RecordingGain gain;
    Ports ports;
    SoundBlaster card({0x220, c.dsp_major, 2}, "", &gain);
    card.Attach(ports);
    EXPECT_EQ(card.mixer(SoundBlaster::kCdVolumeRegister), c.start);
    EXPECT_EQ(gain.left, 15) << "unity at the first level";
    EXPECT_EQ(gain.right, 15);
    ports.Out(0x224, 0x28);
    ports.Out(0x225, c.written);
    EXPECT_EQ(ports.In(0x225), c.written) << "the register reads back as written";
    EXPECT_EQ(gain.left, c.left);
    EXPECT_EQ(gain.right, c.right);
  }
}

TEST(SoundBlaster, TheStateFileIsReplacedThroughItsLinkAndMustBeAPlainFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("sb-kept-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path target = dir / "real.MIX";
  const fs::path link = dir / "kstp.MIX";
  // The link's target is relative to its own folder and does not exist until a card saves.
  fs::create_symlink(target.filename(), link);
  {
    Ports ports;
    SoundBlaster card({0x220, 4, 5}, link.string(), nullptr);
    card.Attach(ports);
    ports.Out(0x224, 0x28);
    ports.Out(0x225, 0x9A);
  }
  // A save that renamed a new file over the link would leave a plain file here.
  EXPECT_TRUE(fs::is_symlink(link));
  SoundBlaster again({0x220, 4, 5}, link.string(), nullptr);
  EXPECT_EQ(again.mixer(SoundBlaster::kCdVolumeRegister), 0x9A);

  const fs::path fifo = dir / "fifo.MIX";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_THROW(SoundBlaster({0x220, 4, 5}, fifo.string(), nullptr), std::runtime_error);
  EXPECT_TRUE(fs::is_fifo(fifo));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kestrel::platform
