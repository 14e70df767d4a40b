// The cost of one PollDrive pass while a disc plays, with all its drawing
// (play indicator, labels, readout), on the in-process player: once against
// the tests' fake drive (the player's own share) and once against the real
// CD-ROM extensions and drive playing the demo disc.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "cdaudio/device_request.h"
#include "platform/audio/audio_out.h"
#include "platform/mscdex/drive.h"
#include "platform/mscdex/mscdex.h"
#include "player/monitor.h"
#include "rig.h"

namespace {

using kestrel::testing::FakeDisc;
using kestrel::testing::Rig;

// One pass per iteration; the clock moves on by the host's poll step between
// passes, outside the timing, so the readout keeps changing as in play.
void Passes(benchmark::State& state, Rig& rig) {
  rig.Open();
  rig.Pass();
  rig.ClickControl("Play");
  rig.Pass();
  for (auto _ : state) {
    kestrel::player::PollDrive(rig.ctx, rig.locals);
    state.PauseTiming();
    rig.clock.Advance(1);
    state.ResumeTiming();
  }
  if (!kestrel::cdaudio::IsAudioBusy(rig.ctx.player.positionStatus)) state.SkipWithError("the disc stopped playing");
}

void BM_PollDriveFakeDrive(benchmark::State& state) {
  Rig rig;
  rig.drive.Insert(FakeDisc::Even(10, 600));
  Passes(state, rig);
}
BENCHMARK(BM_PollDriveFakeDrive)->Unit(benchmark::kMicrosecond);

void BM_PollDriveDemoDisc(benchmark::State& state) {
  Rig rig;
  auto audio = kestrel::platform::AudioOut::Create(rig.clock, std::nullopt);
  auto drive = kestrel::platform::Drive::Create(rig.clock, *audio, "demo");
  kestrel::platform::Mscdex mscdex(drive.get());
  mscdex.Install(rig.machine);
  Passes(state, rig);
}
BENCHMARK(BM_PollDriveDemoDisc)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
