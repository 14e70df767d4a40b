// bench_side_by_side [SECONDS] [ROUNDS]: kstp, mpv and mpd side by side on
// the same image, one after another on the same private sound server whose
// null sink's monitor is recorded. The image's samples carry their position,
// so the recording shows every break: silence inserted, music lost, a late
// end. Per round, through PulseAudio: each player idle (kstp's panel shown,
// mpv paused, mpd stopped), ten starts timed from the command to the first
// sound in the recording, then SECONDS (default 60) of playing on a quiet
// machine and SECONDS on a busy one (stress-ng --cpu on every core the bench
// may use); through PipeWire's PulseAudio service, kstp's and mpv's starts
// and playing, quiet and busy. ROUNDS (default 3) rounds; prints every round and the
// medians. Asserts nothing. Pin it: taskset -c 12-14 bench_side_by_side.
//
// bench_side_by_side --album MINUTES [pipewire]: kstp plays an album of that
// length in a window through PulseAudio (or PipeWire's PulseAudio service) on
// a busy machine, heard frame by frame.
//
// KESTREL_BENCH_KSTP names another kstp to measure instead of this build's.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "side_by_side/players.h"
#include "support/heard_frames.h"
#include "support/private_pipewire.h"
#include "support/private_pulse.h"

namespace {

using namespace kestrel::bench;
using kestrel::testing_support::Aligner;
using kestrel::testing_support::FeedFile;
using kestrel::testing_support::Heard;
using kestrel::testing_support::kFramesPerSecond;
using kestrel::testing_support::PrivatePipeWire;
using kestrel::testing_support::PrivatePulse;

std::map<std::string, std::string> ThroughServer(const std::string& server) {
  return {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server}};
}

// Every core the bench may use kept busy at nice 0.
std::unique_ptr<Process> StartLoad() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  return std::make_unique<Process>(
      std::vector<std::string>{"stress-ng", "--quiet", "--cpu", std::to_string(CPU_COUNT(&cores))},
      std::map<std::string, std::string>{});
}

std::uintmax_t RecordedBytes(const fs::path& raw) {
  std::error_code ec;
  const auto size = fs::file_size(raw, ec);
  return ec ? 0 : size / 4 * 4;
}

// The moment the first sounding frame past `from` (bytes) reaches the
// recording; nothing after `timeout` seconds.
std::optional<double> AwaitSound(const fs::path& raw, std::uintmax_t from, double timeout) {
  const double until = Now() + timeout;
  std::ifstream in(raw, std::ios::binary);
  std::uintmax_t at = from;
  while (Now() < until) {
    const std::uintmax_t size = RecordedBytes(raw);
    if (size > at) {
      std::vector<char> bytes(size - at);
      in.clear();
      in.seekg(static_cast<std::streamoff>(at));
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      const double seen = Now();
      if (std::any_of(bytes.begin(), bytes.begin() + in.gcount(), [](char b) { return b != 0; })) return seen;
      at += static_cast<std::uintmax_t>(in.gcount()) / 4 * 4;
    }
    Sleep(0.0005);
  }
  return std::nullopt;
}

// Waits until the recording's last tenth of a second is silent.
void AwaitSilence(const fs::path& raw, double timeout) {
  const double until = Now() + timeout;
  constexpr std::uintmax_t kTenth = 4410 * 4;
  while (Now() < until) {
    const std::uintmax_t size = RecordedBytes(raw);
    if (size >= kTenth) {
      std::ifstream in(raw, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(size - kTenth));
      std::vector<char> bytes(kTenth);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (in.gcount() == static_cast<std::streamsize>(kTenth) &&
          std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; }))
        return;
    }
    Sleep(0.01);
  }
}

struct Clicks {
  std::vector<double> ms;
  double Median() const {
    if (ms.empty()) return NAN;
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double Min() const { return ms.empty() ? NAN : *std::min_element(ms.begin(), ms.end()); }
  double Max() const { return ms.empty() ? NAN : *std::max_element(ms.begin(), ms.end()); }
};

// From the command to the first sound recorded, `count` times from silence.
// The recorder's own delay is in every figure alike.
Clicks TimeStarts(Player& player, const fs::path& raw, int count) {
  Clicks clicks;
  for (int i = 0; i < count; ++i) {
    const std::uintmax_t from = RecordedBytes(raw);
    const double sent = player.Play();
    if (const auto heard = AwaitSound(raw, from, 5)) clicks.ms.push_back(1000 * (*heard - sent));
    Sleep(0.3);
    player.Stop();
    AwaitSilence(raw, 5);
    // Commands land at a random point of the sound server's cycle.
    Sleep(0.2 + 0.0137 * i);
  }
  return clicks;
}

struct Cost {
  double cpu = NAN, wakeups = NAN, helper_cpu = NAN;  // percent of a core, a second, percent
};

// What the player (and its helper) spent over `seconds`.
Cost Spent(const Player& player, double seconds) {
  const double cpu = CpuSeconds(player.pid()), wake = Wakeups(player.pid());
  const double helper = player.helper() > 0 ? CpuSeconds(player.helper()) : 0;
  const double start = Now();
  Sleep(seconds);
  const double wall = Now() - start;
  Cost c;
  c.cpu = 100 * (CpuSeconds(player.pid()) - cpu) / wall;
  c.wakeups = (Wakeups(player.pid()) - wake) / wall;
  if (player.helper() > 0) c.helper_cpu = 100 * (CpuSeconds(player.helper()) - helper) / wall;
  return c;
}

struct Listening {
  bool done = false;
  Heard heard;
  Cost cost;
  double peak_mb = NAN;
};

// `seconds` of playing, measured after the first second, and what the
// recording heard of the whole play.
Listening Listen(Player& player, const fs::path& raw, double seconds, int tolerance) {
  Listening l;
  const std::uintmax_t from = RecordedBytes(raw);
  player.Play();
  Sleep(1.0);
  l.cost = Spent(player, seconds);
  l.peak_mb = PeakMegabytes(player.pid());
  player.Stop();
  AwaitSilence(raw, 5);
  Aligner aligner(tolerance);
  FeedFile(aligner, raw, from);
  l.heard = aligner.heard();
  l.done = true;
  return l;
}

struct Figures {
  Cost idle;
  Clicks starts;
  Listening quiet, busy;
};

// One player's figures on `server`: its starts and its playing, quiet and
// busy; `full` adds the idle cost.
std::optional<Figures> Measure(Player& player, const fs::path& raw, double seconds, int tolerance, bool full) {
  Figures f;
  if (!player.Ready()) {
    std::cerr << "bench_side_by_side: " << player.name() << " did not come up\n";
    return std::nullopt;
  }
  if (full) f.idle = Spent(player, std::max(20.0, seconds / 2));
  f.starts = TimeStarts(player, raw, 10);
  f.quiet = Listen(player, raw, seconds, tolerance);
  {
    const auto load = StartLoad();
    f.busy = Listen(player, raw, seconds, tolerance);
  }
  return f;
}

struct Round {
  std::map<std::string, Figures> pulse, pipewire;
};

using Make = std::function<std::unique_ptr<Player>(const fs::path& folder, const std::string& server)>;

template <typename Server>
bool RunOn(const fs::path& folder, const std::vector<std::pair<std::string, Make>>& players, double seconds,
           int tolerance, bool full, std::map<std::string, Figures>& out) {
  Server server;
  if (!server.Start()) {
    std::cerr << "bench_side_by_side: the private sound server did not start\n";
    return false;
  }
  const fs::path raw = folder / "monitor.raw";
  server.Record(raw);
  for (const auto& [name, make] : players) {
    const fs::path own = folder / name;
    fs::create_directories(own);
    auto player = make(own, server.server());
    const auto figures = Measure(*player, raw, seconds, tolerance, full);
    if (!figures) return false;
    out[name] = *figures;
  }
  return true;
}

std::optional<Round> RunRound(const fs::path& folder, const fs::path& cue, const fs::path& wav, double seconds) {
  const Make kstp = [&](const fs::path& own, const std::string& server) {
    return std::make_unique<KstpPlayer>(own, "home", 2, cue, ThroughServer(server));
  };
  const Make mpv = [&](const fs::path& own, const std::string& server) {
    return std::make_unique<MpvPlayer>(own, wav, std::map<std::string, std::string>{{"PULSE_SERVER", server}});
  };
  const Make mpd = [&](const fs::path& own, const std::string& server) {
    return std::make_unique<MpdPlayer>(own, wav, server);
  };
  Round r;
  fs::create_directories(folder / "pulse");
  if (!RunOn<PrivatePulse>(folder / "pulse", {{"kstp", kstp}, {"mpv", mpv}, {"mpd", mpd}}, seconds, 0, true, r.pulse))
    return std::nullopt;
  if (kestrel::testing_support::PipeWireInstalled()) {
    // Its monitor is float: a sample may come back one off.
    fs::create_directories(folder / "pipewire");
    RunOn<PrivatePipeWire>(folder / "pipewire", {{"kstp", kstp}, {"mpv", mpv}}, seconds, 1, false, r.pipewire);
  }
  return r;
}

double Seconds(std::int64_t frames) { return static_cast<double>(frames) / kFramesPerSecond; }

std::string BreaksText(const Listening& l) {
  if (!l.done) return "-";
  char text[160];
  std::snprintf(text, sizeof text, "%lld (%.1f ms silence, %.1f ms lost, %+.1f ms late)",
                static_cast<long long>(l.heard.breaks), 1000 * Seconds(l.heard.silence_inserted),
                1000 * Seconds(l.heard.music_lost), 1000 * Seconds(l.heard.late()));
  return text;
}

double MedianOf(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Number(double v, const char* format) {
  if (std::isnan(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void PrintTable(const std::vector<Round>& rounds, const std::string& title, double seconds) {
  const std::vector<std::string> names{"kstp", "mpv", "mpd"};
  auto cell = [&](const std::map<std::string, Figures> Round::*server, const std::string& name,
                  const std::function<double(const Figures&)>& field) {
    std::vector<double> v;
    for (const Round& r : rounds) {
      const auto& figures = r.*server;
      if (const auto it = figures.find(name); it != figures.end()) v.push_back(field(it->second));
    }
    return MedianOf(v);
  };
  auto row = [&](const std::string& measure, const std::function<double(const Figures&)>& field, const char* format,
                 const std::string& goal, const std::map<std::string, Figures> Round::*server = &Round::pulse) {
    std::printf("| %s |", measure.c_str());
    for (const auto& name : names) std::printf(" %s |", Number(cell(server, name, field), format).c_str());
    std::printf(" %s |\n", goal.c_str());
  };
  auto breaks = [&](const std::map<std::string, Figures> Round::*server, const char* label, bool busy) {
    std::printf("| breaks through %s, %s, %.0f s a round |", label, busy ? "busy" : "quiet", seconds);
    for (const auto& name : names) {
      std::string all;
      for (const Round& r : rounds) {
        const auto& figures = r.*server;
        const auto it = figures.find(name);
        const std::string one = it == figures.end() ? "-" : BreaksText(busy ? it->second.busy : it->second.quiet);
        all += (all.empty() ? "" : "; ") + one;
      }
      std::printf(" %s |", all.c_str());
    }
    std::printf(" 0 |\n");
  };
  std::printf("\n%s\n| measure | kstp | mpv | mpd | goal |\n|---|---|---|---|---|\n", title.c_str());
  breaks(&Round::pulse, "PulseAudio", false);
  breaks(&Round::pulse, "PulseAudio", true);
  breaks(&Round::pipewire, "PipeWire", false);
  breaks(&Round::pipewire, "PipeWire", true);
  const double mpd_cpu = cell(&Round::pulse, "mpd", [](const Figures& f) { return f.quiet.cost.cpu; });
  row(
      "CPU playing, % of a core", [](const Figures& f) { return f.quiet.cost.cpu; }, "%.3f",
      "kstp <= " + Number(mpd_cpu / 2, "%.3f") + " (half of mpd's)");
  row(
      "CPU playing on a busy machine, % of a core", [](const Figures& f) { return f.busy.cost.cpu; }, "%.3f", "-");
  row(
      "kstp's X server playing, % of a core", [](const Figures& f) { return f.quiet.cost.helper_cpu; }, "%.3f", "-");
  row(
      "wake-ups a second playing", [](const Figures& f) { return f.quiet.cost.wakeups; }, "%.1f", "-");
  row(
      "peak memory playing (VmHWM), MB", [](const Figures& f) { return f.busy.peak_mb; }, "%.1f", "-");
  const double mpv_idle = cell(&Round::pulse, "mpv", [](const Figures& f) { return f.idle.cpu; });
  row(
      "CPU idle (panel shown / paused / stopped), % of a core", [](const Figures& f) { return f.idle.cpu; }, "%.4f",
      "kstp <= " + Number(mpv_idle, "%.4f") + " (mpv paused)");
  row(
      "kstp's X server idle, % of a core", [](const Figures& f) { return f.idle.helper_cpu; }, "%.4f", "-");
  row(
      "wake-ups a second idle", [](const Figures& f) { return f.idle.wakeups; }, "%.1f", "kstp <= 1");
  const double mpv_start = cell(&Round::pulse, "mpv", [](const Figures& f) { return f.starts.Median(); });
  row(
      "command to first sound recorded, median of 10, ms", [](const Figures& f) { return f.starts.Median(); }, "%.1f",
      "kstp <= " + Number(mpv_start, "%.1f") + " (mpv's)");
  row(
      "  fastest of 10, ms", [](const Figures& f) { return f.starts.Min(); }, "%.1f", "-");
  row(
      "  slowest of 10, ms", [](const Figures& f) { return f.starts.Max(); }, "%.1f", "-");
  const double mpv_pipewire_start = cell(&Round::pipewire, "mpv", [](const Figures& f) { return f.starts.Median(); });
  row(
      "command to first sound through PipeWire, median of 10, ms", [](const Figures& f) { return f.starts.Median(); },
      "%.1f", "kstp <= " + Number(mpv_pipewire_start, "%.1f") + " (mpv's)", &Round::pipewire);
  row(
      "  fastest of 10, ms", [](const Figures& f) { return f.starts.Min(); }, "%.1f", "-", &Round::pipewire);
  row(
      "  slowest of 10, ms", [](const Figures& f) { return f.starts.Max(); }, "%.1f", "-", &Round::pipewire);
  std::fflush(stdout);
}

void PrintHeard(const Heard& h, double first_ms) {
  std::printf(
      "heard frames %lld to %lld (%.1f s of the disc) in %.1f s of recording; first sound %.1f ms after the click\n"
      "breaks %lld; silence inserted %.3f s; music lost %.3f s; heard twice %.3f s; ended %.3f s late\n",
      static_cast<long long>(h.first_frame), static_cast<long long>(h.last_frame),
      Seconds(h.last_frame - h.first_frame + 1), Seconds(h.recorded), first_ms, static_cast<long long>(h.breaks),
      Seconds(h.silence_inserted), Seconds(h.music_lost), Seconds(h.repeated), Seconds(h.late()));
  std::fflush(stdout);
}

// An album of `minutes`, samples carrying their position, played by kstp in a
// window through a private sound server on a busy machine; the monitor
// followed as it plays, progress every minute and the whole at the end.
// `tolerance`: how far off a sample may come back (PipeWire's monitor is float).
template <typename Server>
int Album(const fs::path& folder, double minutes, const char* server_name, int tolerance) {
  const auto frames = static_cast<std::int64_t>(minutes * 60 * 75) * 588;
  const fs::path cue = kestrel::testing_support::WritePositionImage(folder, "album", frames, 12);
  Server server;
  if (!server.Start()) {
    std::cerr << "bench_side_by_side: the private sound server did not start\n";
    return 1;
  }
  const fs::path raw = folder / "album.raw";
  server.Record(raw);
  const auto load = StartLoad();
  KstpPlayer kstp(folder, "kstp-album", 2, cue, ThroughServer(server.server()));
  if (!kstp.Ready()) {
    std::cerr << "bench_side_by_side: no Kestrel window\n";
    return 1;
  }
  const std::uintmax_t before = RecordedBytes(raw);
  const double click = kstp.Play();
  const auto first = AwaitSound(raw, before, 5);
  const double first_ms = first ? 1000 * (*first - click) : NAN;
  std::printf(
      "album: %.1f minutes, %lld frames in 12 tracks, kstp at scale 2 through %s, stress-ng --cpu on "
      "every core of the bench\n",
      Seconds(frames) / 60, static_cast<long long>(frames), server_name);
  Aligner aligner(tolerance);
  std::uintmax_t offset = 0;
  const double limit = click + Seconds(frames) + 600;
  double next_report = click + 60;
  std::optional<double> last_heard_at;
  while (Now() < limit) {
    Sleep(1.0);
    offset = FeedFile(aligner, raw, offset);
    const Heard& h = aligner.heard();
    if (Now() >= next_report) {
      std::printf("[%.0f s] ", Now() - click);
      PrintHeard(h, first_ms);
      next_report += 60;
    }
    // Two seconds on from the last frame (PipeWire's monitor may go quiet
    // once nothing plays: the recording stops growing).
    if (h.any && h.last_frame == frames - 1) {
      if (!last_heard_at) last_heard_at = Now();
      if (Now() - *last_heard_at > 2) break;
    }
  }
  const Heard& h = aligner.heard();
  // A monitor recorded before a stream comes renders it from where the sink
  // is, so the stream's first few milliseconds never reach the recording.
  constexpr std::int64_t kStartUnheard = 441;
  std::printf("\nalbum, whole: %s\n", h.any && h.first_frame <= kStartUnheard && h.last_frame == frames - 1
                                          ? "heard from its start to its last frame"
                                          : "NOT heard to its end");
  PrintHeard(h, first_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using kestrel::platform::testing_support::XvfbInstalled;
  if (!XvfbInstalled() || !kestrel::testing_support::PulseAudioInstalled() ||
      std::system("command -v mpv >/dev/null && command -v mpd >/dev/null && command -v xdotool >/dev/null && "
                  "command -v stress-ng >/dev/null") != 0) {
    std::cerr << "bench_side_by_side: needs Xvfb, xdotool, PulseAudio, mpv, mpd and stress-ng "
                 "(scripts/install-deps.sh --test)\n";
    return 1;
  }
  if (argc > 2 && std::string(argv[1]) == "--album") {
    kestrel::testing_support::TempFolder folder("kestrel-album");
    if (argc > 3 && std::string(argv[3]) == "pipewire") {
      if (!kestrel::testing_support::PipeWireInstalled()) {
        std::cerr << "bench_side_by_side: PipeWire is not installed\n";
        return 1;
      }
      return Album<PrivatePipeWire>(folder.path(), std::atof(argv[2]), "PipeWire's PulseAudio service", 1);
    }
    return Album<PrivatePulse>(folder.path(), std::atof(argv[2]), "PulseAudio", 0);
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  kestrel::testing_support::TempFolder folder("kestrel-side-by-side");
  // Long enough for a paused player that goes on where it stopped.
  const auto frames = static_cast<std::int64_t>((2 * seconds + 120) * 75) * 588;
  const fs::path cue = kestrel::testing_support::WritePositionImage(folder.path(), "image", frames, 1);
  const fs::path wav = folder.path() / "image.wav";
  std::vector<Round> done;
  for (int i = 0; i < rounds; ++i) {
    const fs::path round_folder = folder.path() / ("round" + std::to_string(i + 1));
    auto r = RunRound(round_folder, cue, wav, seconds);
    if (!r) break;
    done.push_back(*r);
    PrintTable({*r}, "round " + std::to_string(i + 1) + " of " + std::to_string(rounds), seconds);
  }
  if (done.size() > 1) PrintTable(done, "median of " + std::to_string(done.size()) + " rounds", seconds);
  return done.empty() ? 1 : 0;
}
