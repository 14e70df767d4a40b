/*
 * Runs the card detection, the mixer write and the DSP byte calls against an emulated Sound
 * Blaster, and judges them by console text, player fields, logged port accesses and elapsed clock
 * time. Each test builds a rig, which owns the port bus, the clock and the program context, and
 * attaches a card to that bus where one is wanted. The card has to be attached before detection
 * runs, because detection finds it by probing ports. Detection also stores the base port in the
 * context, so it runs before a mixer write; the busy-DSP test sets that port by hand instead.
 */
#include "mixer/sound_card.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/soundblaster/sound_blaster.h"
#include "support/program_rig.h"

namespace kestrel::mixer {
namespace {

using platform::PortAccess;

// The options come from a static function because they are needed to construct the base, before
// the Rig object itself is ready for use.
struct Rig : testing_support::ProgramRig {
  explicit Rig(std::optional<std::string> blaster = std::nullopt) : ProgramRig(MakeOptions(std::move(blaster))) {}

  static platform::Runtime::Options MakeOptions(std::optional<std::string> blaster) {
    platform::Runtime::Options o;
    o.args = {"/tmp/kstp.exe"};
    // An unset variable stays out of the environment altogether, which is a case of its own in the
    // report table (type6NoVariable).
    if (blaster) o.env["BLASTER"] = *blaster;
    return o;
  }

  std::string Console() const { return runtime.console_log(); }
};

struct ReportCase {
  const char* name;
  std::uint8_t major;
  std::optional<std::string> blaster;
  std::string report;  // the lines before "CD Volume"
  // Expected volumeStep: 2 in the rows that report a Pro with major version 3, 1 in the others.
  std::int16_t step;
};

class DetectSoundCardReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(DetectSoundCardReport, PrintsTheLineOfItsTypeThenTheVolume) {
  const ReportCase& c = GetParam();
  Rig rig(c.blaster);
  // The braces give base port, DSP major version and DSP minor version; the null pointer means
  // nobody listens to the CD gain.
  platform::SoundBlaster card({0x220, c.major, 0}, "", nullptr);
  card.Attach(rig.machine.ports());
  // Loads mixer register 28h, index at base + 4 and data at base + 5. CCh holds one level per
  // nibble, 12 left and 12 right, which is what detection must read back. A new card would answer
  // FFh, so 12 proves the register was really read.
  rig.machine.ports().Out(0x224, 0x28);
  rig.machine.ports().Out(0x225, 0xCC);

  DetectSoundCard(rig.ctx);

  EXPECT_EQ(rig.ctx.player.soundCardPresent, 1);
  EXPECT_EQ(rig.ctx.player.cdVolumeLeft, 12);
  EXPECT_EQ(rig.ctx.player.cdVolumeRight, 12);
  EXPECT_EQ(rig.Console(), c.report + "CD Volume L:12 R:12\r\n");
  EXPECT_EQ(rig.ctx.player.volumeStep, c.step);
}

// With DSP major 6 the T field of BLASTER decides: T6 is reported as major 4, T4 as major 3 with
// step 2. A missing T, a lower-case t, a T with no digit and a missing variable all fall back to
// the general "compatible card" line. Type 0 prints no card line, only the volume.
INSTANTIATE_TEST_SUITE_P(
    EveryType, DetectSoundCardReport,
    ::testing::Values(
        ReportCase{"type0", 0, std::nullopt, "", 1},
        ReportCase{"type1", 1, std::nullopt,
                   "SoundBlaster 1.x detected at port 0220; DSP major version 1.\r\n Sorry no mixer available.\r\n", 1},
        ReportCase{"type2", 2, std::nullopt, "SoundBlaster 2.x detected at port 0220; DSP major version 2\r\n", 1},
        ReportCase{"type3", 3, std::nullopt, "SoundBlaster Pro detected at port 0220; DSP major version 3.\r\n", 2},
        ReportCase{"type4", 4, std::nullopt, "SoundBlaster 16 detected at port 0220; DSP major version 4.\r\n", 1},
        ReportCase{"type6T6", 6, "A220 I5 D1 T6", "SoundBlaster 16 detected at port 0220; DSP major version 4.\r\n", 1},
        ReportCase{"type6T4", 6, "A220 I5 D1 T4", "SoundBlaster Pro detected at port 0220; DSP major version 3.\r\n",
                   2},
        ReportCase{"type6NoT", 6, "A220 I5 D1", "A SoundBlaster compatible card was detected at port 0220\r\n", 1},
        ReportCase{"type6LowerT", 6, "A220 t6", "A SoundBlaster compatible card was detected at port 0220\r\n", 1},
        ReportCase{"type6TLast", 6, "A220 T", "A SoundBlaster compatible card was detected at port 0220\r\n", 1},
        ReportCase{"type6NoVariable", 6, std::nullopt, "A SoundBlaster compatible card was detected at port 0220\r\n",
                   1}),
    [](const ::testing::TestParamInfo<ReportCase>& p) { return std::string(p.param.name); });

TEST(DetectSoundCard, NoCardPrintsNothingAndLeavesLevelsAtZero) {
  Rig rig;
  DetectSoundCard(rig.ctx);
  EXPECT_EQ(rig.ctx.player.soundCardPresent, 0);
  EXPECT_EQ(rig.ctx.player.cdVolumeLeft, 0);
  EXPECT_EQ(rig.Console(), "");
  // The base port is no sign of a card: after a failed search it holds 270h. Only soundCardPresent
  // tells the two outcomes apart here.
  EXPECT_EQ(rig.ctx.soundCard.sbBasePort, 0x270);
}

TEST(DetectSoundCard, ADspAt210IsFoundFirstAndNothingTouchesTheOtherPorts) {
  Rig rig;
  platform::SoundBlaster card({0x210, 4, 5}, "", nullptr);
  card.Attach(rig.machine.ports());
  std::vector<PortAccess> log;
  // Logging starts after Attach, so log[0] is the first access made by the detection itself.
  rig.machine.ports().SetLog(&log);

  DetectSoundCard(rig.ctx);

  EXPECT_EQ(rig.ctx.soundCard.sbBasePort, 0x210);
  EXPECT_EQ(rig.ctx.soundCard.sbDspMinor, 5);
  ASSERT_FALSE(log.empty());
  for (const PortAccess& a : log) EXPECT_TRUE(a.port >= 0x210 && a.port <= 0x21F) << std::hex << a.port;
  // The reset pulse comes first: 1 then 0 at base + 6.
  EXPECT_EQ(log[0], (PortAccess{PortAccess::Kind::kWrite, 0x216, 1}));
  EXPECT_EQ(log[1], (PortAccess{PortAccess::Kind::kWrite, 0x216, 0}));
}

TEST(DetectSoundCard, SearchesThePortsInOrderAndWaitsAroundPortWrites) {
  Rig rig;
  platform::SoundBlaster card({0x240, 4, 5}, "", nullptr);
  card.Attach(rig.machine.ports());
  std::vector<PortAccess> log;
  rig.machine.ports().SetLog(&log);
  const auto before = rig.clock.NowMs();

  DetectSoundCard(rig.ctx);

  std::vector<std::uint16_t> resets;
  for (const PortAccess& a : log) {
    // Picks the first half of each reset pulse: a write of 1 to a port whose low digit is 6, such
    // as 246h. The 0 that follows is skipped, so each base tried gives one entry, and the list
    // ends at the card's own base.
    if (a.kind == PortAccess::Kind::kWrite && (a.port & 0xF) == 6 && a.value == 1) resets.push_back(a.port);
  }
  EXPECT_EQ(resets, (std::vector<std::uint16_t>{0x216, 0x226, 0x236, 0x246}));
  // Four reset pulses of 3 ms and one mixer read of 3 ms.
  EXPECT_EQ(rig.clock.NowMs() - before, 5 * 3);
}

TEST(MixerWrite, SetsTheCdGainAndTheCardKeepsItAcrossRuns) {
  struct Gain : platform::CdGain {
    // Starts at -1, outside the 0 to 15 range of a level, so a gain that was never reported cannot
    // pass for a real one.
    int left = -1, right = -1;
    void SetCdVolume(int l, int r) override { left = l, right = r; }
  } gain;
  // The process id keeps test runs that go on at the same time from sharing a state file.
  const std::string state = ::testing::TempDir() + "/mixer-state-" + std::to_string(::getpid());
  // A file left by an earlier run would give the first card a stored level instead of the 15
  // expected below.
  std::remove(state.c_str());
  {
    Rig rig;
    platform::SoundBlaster card({0x220, 4, 5}, state, &gain);
    card.Attach(rig.machine.ports());
    EXPECT_EQ(gain.left, 15);  // a new card starts at FFh, unity gain
    EXPECT_EQ(gain.right, 15);
    DetectSoundCard(rig.ctx);
    // 3Ah splits into 3 for the left channel and 10 for the right.
    MixerWrite(rig.ctx, 0x28, 0x3A);
    EXPECT_EQ(gain.left, 3);
    EXPECT_EQ(gain.right, 10);
  }
  // The first rig and card are gone by now, so the levels 3 and 10 can reach this card only
  // through the state file.
  Rig rig;
  platform::SoundBlaster card({0x220, 4, 5}, state, &gain);
  card.Attach(rig.machine.ports());
  DetectSoundCard(rig.ctx);
  EXPECT_EQ(rig.ctx.player.cdVolumeLeft, 3);
  EXPECT_EQ(rig.ctx.player.cdVolumeRight, 10);
  std::remove(state.c_str());
}

TEST(DspIo, GivesUpOnADspThatStaysBusy) {
  Rig rig;
  // Nothing on the ports: the write status reads FFh (busy) for ever.
  rig.ctx.soundCard.sbBasePort = 0x220;
  std::vector<PortAccess> log;
  rig.machine.ports().SetLog(&log);
  DspWrite(rig.ctx, 0xE1);
  // The write polls the status 65535 times and then returns. The loop below finds reads only, so
  // the command byte E1h was never put on the bus.
  EXPECT_EQ(log.size(), 65535U);
  for (const PortAccess& a : log) ASSERT_EQ(a.kind, PortAccess::Kind::kRead);
  log.clear();
  rig.machine.ports().SetLog(nullptr);
  // Reading waits for bit 7 of the read status, which an empty bus always has set.
  EXPECT_EQ(DspRead(rig.ctx), 0xFF);
}

}  // namespace
}  // namespace kestrel::mixer
