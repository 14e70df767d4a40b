// Prints, for the drive and audio path on the real clock:
//   - CPU use while playing a disc image (goal: under 2% of one core);
//   - the time from a PLAY AUDIO request to the first sample handed to the
//     audio output (goal: under 50 ms).
// Usage: bench_drive [seconds-to-measure] [source]; the source defaults to a
// cue sheet image written to a temporary folder (the demo disc if that cannot
// be opened). SDL_AUDIODRIVER picks the device; with none the output is the
// clock-paced silent drain.

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_out.h"
#include "platform/machine/machine.h"
#include "platform/mscdex/drive.h"
#include "platform/mscdex/mscdex.h"

namespace kp = kestrel::platform;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A 60-second single-file image of three tracks: a quiet sine.
std::string WriteImage(const std::filesystem::path& dir) {
  constexpr int kSeconds = 60;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kSeconds) * 44100 * 2);
  for (std::size_t i = 0; i < samples.size() / 2; ++i) {
    const auto v = static_cast<std::int16_t>(3000 * std::sin(static_cast<double>(i) * 2 * 3.14159265 * 440 / 44100));
    samples[2 * i] = samples[2 * i + 1] = v;
  }
  std::ofstream(dir / "bench.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  std::ofstream(dir / "bench.cue") << "FILE \"bench.bin\" BINARY\n"
                                   << "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                   << "  TRACK 02 AUDIO\n    INDEX 01 00:20:00\n"
                                   << "  TRACK 03 AUDIO\n    INDEX 01 00:40:00\n";
  return (dir / "bench.cue").string();
}

struct Requests {
  kp::Machine machine;
  kp::FarPtr request{0x1000, 0};

  std::uint16_t Send(std::uint8_t command, std::uint32_t start = 0, std::uint32_t frames = 0) {
    auto& m = machine.memory();
    for (std::uint16_t i = 0; i < 26; ++i) m.Write8(kp::FarPtr{request.segment, i}, 0);
    m.Write8(request, 13);
    m.Write8(kp::FarPtr{request.segment, 2}, command);
    m.Write8(kp::FarPtr{request.segment, 13}, 1);
    m.Write32(kp::FarPtr{request.segment, 14}, start);
    m.Write32(kp::FarPtr{request.segment, 18}, frames);
    kp::Regs r;
    r.ax = 0x1510;
    r.cx = 3;
    r.es = request.segment;
    r.bx = request.offset;
    machine.Interrupt(0x2F, r);
    return m.Read16(kp::FarPtr{request.segment, 3});
  }
};

const char* KindName(kp::AudioOut::Kind k) {
  switch (k) {
    case kp::AudioOut::Kind::kDevice:
      return "SDL audio device";
    case kp::AudioOut::Kind::kSilent:
      return "clock-paced silent drain";
    case kp::AudioOut::Kind::kWavFile:
      return "WAV file";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-bench-drive-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = tmpl;
  const std::string source = argc > 2 ? argv[2] : WriteImage(dir);

  kp::RealClock clock;
  auto audio = kp::AudioOut::Create(clock, std::nullopt);
  auto drive = kp::Drive::Create(clock, *audio, source);
  if (!drive->disc_ready()) {
    std::printf("%s: %s; using the demo disc\n", source.c_str(), drive->last_error().c_str());
    drive = kp::Drive::Create(clock, *audio, "demo");
  }
  kp::Mscdex mscdex(drive.get());
  Requests bus;
  mscdex.Install(bus.machine);
  std::printf("output: %s%s%s\n", KindName(audio->kind()), audio->note().empty() ? "" : " - ", audio->note().c_str());

  // Latency: PLAY AUDIO to the first frame the output takes.
  std::vector<double> latency_ms;
  for (int i = 0; i < 20; ++i) {
    bus.Send(133);
    bus.Send(133);  // paused, then stopped
    // A varying pause, so the PLAY does not fall at the same point of the
    // output's period every time.
    std::this_thread::sleep_for(std::chrono::microseconds(30'000 + (i * 7919) % 23'000));
    const std::uint64_t before = audio->frames_delivered();
    const auto t0 = Clock::now();
    bus.Send(132, 0x00000200u + static_cast<std::uint32_t>(i) * 0x100u, 75 * 5);  // 0:02:00 + i s
    while (audio->frames_delivered() == before && Clock::now() - t0 < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    latency_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(latency_ms.begin(), latency_ms.end());
  std::printf("PLAY AUDIO to first sample: median %.1f ms, worst %.1f ms over %zu plays (goal < 50 ms)\n",
              latency_ms[latency_ms.size() / 2], latency_ms.back(), latency_ms.size());

  // CPU: play from the start and let the threads run while this one sleeps.
  bus.Send(132, 0x00000200u, 75 * 55);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  const std::uint64_t frames0 = audio->frames_delivered();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double played = static_cast<double>(audio->frames_delivered() - frames0) / 44100.0;
  std::printf("CPU while playing: %.2f%% of one core over %.1f s (%.1f s of audio played; goal < 2%%)\n",
              100.0 * cpu / wall, wall, played);

  drive.reset();
  audio.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
