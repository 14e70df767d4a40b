// bench_side_by_side [SECONDS] [ROUNDS]: kstp and mpv on the same cue image
// (a WAVE file), side by side in one run, each kstp on an Xvfb of its own:
//   kstp playing in a window at scale 1 and at scale 2, kstp's panel idle,
//   mpv --no-video playing on its null output and on SDL, mpv paused
//   and a second idle panel whose system calls strace counts meanwhile;
// then ten clicks on Play (kstp) and ten unpauses (mpv) through the same SDL
// output, timed to the first sample out. kstp and mpv-on-SDL use SDL's dummy
// audio driver; a preloaded shim wraps the SDL callback to see the samples.
// SECONDS (default 60) of playing, ROUNDS (default 3); prints every round's
// figures and their medians with the ratio kstp / mpv (for CPU, against the
// lower of mpv's two outputs). Asserts nothing.
// KESTREL_BENCH_KSTP names another kstp to measure instead of this build's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "presenter/xvfb_server.h"
#include "support/heard_frames.h"
#include "support/private_pulse.h"

namespace {

namespace fs = std::filesystem;
using kestrel::platform::testing_support::XvfbInstalled;
using kestrel::platform::testing_support::XvfbServer;
using kestrel::testing_support::Aligner;
using kestrel::testing_support::Heard;
using kestrel::testing_support::kFramesPerSecond;
using kestrel::testing_support::PrivatePulse;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A tone that never holds a zero sample: the shim reads any zero as silence.
void WriteImage(const fs::path& folder, int seconds) {
  const int frames = seconds * 44100;
  std::ofstream wav(folder / "tone.wav", std::ios::binary);
  auto u32 = [&](std::uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(frames) * 4;
  wav.write("RIFF", 4);
  u32(36 + bytes);
  wav.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  wav.write("data", 4);
  u32(bytes);
  std::vector<std::int16_t> buffer(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double phase = 2 * M_PI * 440.0 * i / 44100.0;
    const auto v = static_cast<std::int16_t>(6000 + 4000 * std::sin(phase));
    buffer[static_cast<std::size_t>(i) * 2] = v;
    buffer[static_cast<std::size_t>(i) * 2 + 1] = v;
  }
  wav.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size() * 2));
  std::ofstream(folder / "tone.cue") << "FILE \"tone.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
}

class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // Neither player's output is the measure; dup2 is safe after fork.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ~Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) Sleep(0.1);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }

  // Run time of every thread, in nanoseconds from the scheduler: clock ticks
  // are too coarse for an idle process.
  double Cpu() const {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
      std::ifstream in(task.path() / "schedstat");
      double ns = 0;
      if (in >> ns) total += ns / 1e9;
    }
    return total;
  }
  double PeakMegabytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
};

// The shim's log: "start T n" and "silence T n" lines.
struct SoundLog {
  fs::path path;
  std::vector<double> Times(const std::string& what) const {
    std::vector<double> out;
    std::ifstream in(path);
    std::string kind;
    double t = 0;
    long n = 0;
    while (in >> kind >> t >> n) {
      if (kind == what) out.push_back(t);
    }
    return out;
  }
  // Waits for the count of `what` lines to exceed `seen`; its time, or nullopt.
  std::optional<double> Await(const std::string& what, std::size_t seen, double timeout) const {
    const double until = Now() + timeout;
    while (Now() < until) {
      const auto times = Times(what);
      if (times.size() > seen) return times[seen];
      Sleep(0.001);
    }
    return std::nullopt;
  }
};

// KESTREL_BENCH_KSTP runs another build (an older one, to compare).
std::string KstpPath() {
  const char* other = std::getenv("KESTREL_BENCH_KSTP");
  return other != nullptr && *other != '\0' ? other : KESTREL_KSTP_PATH;
}

struct Kstp {
  std::unique_ptr<XvfbServer> x;
  fs::path home;
  SoundLog log;
  std::unique_ptr<Process> process;
  int scale = 1;
  Display* display = nullptr;

  // `audio` is the sound's way out: the shim on SDL's dummy driver, or a sound server.
  Kstp(const fs::path& folder, const std::string& name, int window_scale, const fs::path& cue,
       std::map<std::string, std::string> audio)
      : scale(window_scale) {
    x = std::make_unique<XvfbServer>(1280, 1024);
    home = folder / name;
    fs::create_directories(home);
    log.path = folder / (name + ".log");
    audio.merge(std::map<std::string, std::string>{{"DISPLAY", x->display()},
                                                   {"KESTREL_HOME", home.string()},
                                                   {"XDG_CONFIG_HOME", home.string()},
                                                   {"KESTREL_VIDEO", "window"},
                                                   {"KESTREL_SCALE", std::to_string(scale)},
                                                   {"KESTREL_FRAME", "screen"},
                                                   {"KESTREL_CD", cue.string()},
                                                   {"KESTREL_SB", "none"}});
    process = std::make_unique<Process>(std::vector<std::string>{KstpPath()}, audio);
    display = XOpenDisplay(x->display().c_str());
  }
  Kstp(const fs::path& folder, const std::string& name, int window_scale)
      : Kstp(folder, name, window_scale, folder / "tone.cue",
             {{"SDL_AUDIODRIVER", "dummy"},
              {"LD_PRELOAD", KESTREL_SHIM_PATH},
              {"FIRST_SAMPLE_LOG", (folder / (name + ".log")).string()}}) {}
  ~Kstp() {
    process.reset();
    if (display != nullptr) XCloseDisplay(display);
  }

  bool WaitForPanel() const {
    const std::string find = "DISPLAY=" + x->display() + " timeout 20 xdotool search --sync --name Kestrel >/dev/null";
    if (std::system(find.c_str()) != 0) return false;
    Sleep(3.5);  // the console start's pauses and the fade-in
    return true;
  }
  // Clicks at a screen pixel of the panel; the time just before the release was sent.
  double Click(int x_screen, int y_screen) const {
    const int wx = (1280 - 640 * scale) / 2 + x_screen * scale + scale / 2;
    const int wy = (1024 - 480 * scale) / 2 + y_screen * scale + scale / 2;
    XTestFakeMotionEvent(display, 0, wx, wy, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    Sleep(0.03);
    const double released = Now();
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    return released;
  }
  double ClickPlay() const { return Click(34, 190); }
  double ClickStop() const { return Click(90, 190); }
};

// The places of a recording in the monotonic clock. The recorder writes
// frame n at the earliest at start + n / 44100 plus its own buffering, which
// is the same for every player; sampling the file's growth often finds that
// earliest moment.
class RecordingClock {
 public:
  explicit RecordingClock(fs::path raw) : raw_(std::move(raw)), thread_([this] { Run(); }) {}
  ~RecordingClock() {
    stop_ = true;
    thread_.join();
  }
  RecordingClock(const RecordingClock&) = delete;
  RecordingClock& operator=(const RecordingClock&) = delete;

  double TimeOf(std::int64_t frame) const {
    std::lock_guard lock(mutex_);
    return start_ + static_cast<double>(frame) / kFramesPerSecond;
  }
  std::int64_t FramesNow() const {
    std::error_code ec;
    return static_cast<std::int64_t>(fs::file_size(raw_, ec) / 4);
  }

 private:
  void Run() {
    while (!stop_) {
      const double t = Now();
      const double start = t - static_cast<double>(FramesNow()) / kFramesPerSecond;
      {
        std::lock_guard lock(mutex_);
        start_ = std::min(start_, start);
      }
      Sleep(0.002);
    }
  }

  fs::path raw_;
  mutable std::mutex mutex_;
  double start_ = 1e300;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a player's client needs to reach the private server.
std::map<std::string, std::string> ThroughServer(const PrivatePulse& pulse) {
  return {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", pulse.server()}};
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

void PrintHeard(const Heard& h, double click_to_first_ms) {
  const auto seconds = [](std::int64_t frames) { return static_cast<double>(frames) / kFramesPerSecond; };
  std::printf(
      "heard frames %lld to %lld (%.1f s of the disc) in %.1f s of recording; first sample %.1f ms after the click\n"
      "breaks %lld; silence inserted %.3f s; music lost %.3f s; heard twice %.3f s; ended %.3f s late\n",
      static_cast<long long>(h.first_frame), static_cast<long long>(h.last_frame),
      seconds(h.last_frame - h.first_frame + 1), seconds(h.recorded), click_to_first_ms,
      static_cast<long long>(h.breaks), seconds(h.silence_inserted), seconds(h.music_lost), seconds(h.repeated),
      seconds(h.late()));
  std::fflush(stdout);
}

// bench_side_by_side --album MINUTES: an album of that length, samples
// carrying their position, played by kstp in a window through a private
// PulseAudio server on a busy machine; its monitor recorded and followed as
// it plays, progress every minute and the whole at the end.
int Album(const fs::path& folder, double minutes) {
  const auto frames = static_cast<std::int64_t>(minutes * 60 * 75) * 588;
  const fs::path cue = kestrel::testing_support::WritePositionImage(folder, "album", frames, 12);
  PrivatePulse pulse;
  if (!pulse.Start()) {
    std::cerr << "bench_side_by_side: the private PulseAudio server did not start\n";
    return 1;
  }
  const fs::path raw = folder / "album.raw";
  pulse.Record(raw);
  RecordingClock clock(raw);
  const auto load = StartLoad();
  Kstp kstp(folder, "kstp-album", 2, cue, ThroughServer(pulse));
  if (!kstp.WaitForPanel()) {
    std::cerr << "bench_side_by_side: no Kestrel window\n";
    return 1;
  }
  const double click = kstp.ClickPlay();
  std::printf(
      "album: %.1f minutes, %lld frames in 12 tracks, kstp at scale 2 through PulseAudio, stress-ng "
      "--cpu on every core of the bench\n",
      static_cast<double>(frames) / kFramesPerSecond / 60, static_cast<long long>(frames));
  Aligner aligner;
  std::uintmax_t offset = 0;
  const double limit = click + static_cast<double>(frames) / kFramesPerSecond + 600;
  double next_report = click + 60;
  while (Now() < limit) {
    Sleep(1.0);
    offset = kestrel::testing_support::FeedFile(aligner, raw, offset);
    const Heard& h = aligner.heard();
    const double first_ms = h.any ? 1000 * (clock.TimeOf(h.first_at) - click) : NAN;
    if (Now() >= next_report) {
      std::printf("[%.0f s] ", Now() - click);
      PrintHeard(h, first_ms);
      next_report += 60;
    }
    if (h.any && h.last_frame == frames - 1 && h.recorded - h.last_at > 2 * kFramesPerSecond) break;
  }
  const Heard& h = aligner.heard();
  // A monitor recorded before a stream comes renders it from where the sink
  // is, so the stream's first few milliseconds never reach the recording.
  constexpr std::int64_t kStartUnheard = 441;
  std::printf("\nalbum, whole: %s\n", h.any && h.first_frame <= kStartUnheard && h.last_frame == frames - 1
                                          ? "heard from its first frame to its last"
                                          : "NOT heard to its end");
  PrintHeard(h, h.any ? 1000 * (clock.TimeOf(h.first_at) - click) : NAN);
  return 0;
}

struct Mpv {
  SoundLog log;
  fs::path socket;
  std::unique_ptr<Process> process;

  Mpv(const fs::path& folder, const std::string& name, const std::string& ao, bool paused) {
    log.path = folder / (name + ".log");
    socket = folder / (name + ".sock");
    std::vector<std::string> argv{"mpv",
                                  "--no-config",
                                  "--no-video",
                                  "--no-terminal",
                                  "--ao=" + ao,
                                  "--input-ipc-server=" + socket.string(),
                                  "--loop-file=inf"};
    if (paused) argv.push_back("--pause");
    argv.push_back((folder / "tone.cue").string());
    std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "dummy"}};
    if (ao == "sdl") {
      env["LD_PRELOAD"] = KESTREL_SHIM_PATH;
      env["FIRST_SAMPLE_LOG"] = log.path.string();
    }
    process = std::make_unique<Process>(argv, env);
  }

  double SetPause(bool pause) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    double sent = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string command =
          std::string(R"({"command":["set_property","pause",)") + (pause ? "true" : "false") + "]}\n";
      sent = Now();
      [[maybe_unused]] const auto n = ::write(fd, command.data(), command.size());
      char reply[256];
      [[maybe_unused]] const auto r = ::read(fd, reply, sizeof reply);
    }
    ::close(fd);
    return sent;
  }
};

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

Clicks TimeKstpClicks(const Kstp& kstp, int count) {
  Clicks clicks;
  for (int i = 0; i < count; ++i) {
    const std::size_t starts = kstp.log.Times("start").size();
    const double released = kstp.ClickPlay();
    if (const auto first = kstp.log.Await("start", starts, 3)) clicks.ms.push_back(1000 * (*first - released));
    Sleep(0.3);
    const std::size_t pauses = kstp.log.Times("paused").size() + kstp.log.Times("silence").size();
    kstp.ClickStop();
    for (int wait = 0; wait < 3000; ++wait) {
      if (kstp.log.Times("paused").size() + kstp.log.Times("silence").size() > pauses) break;
      Sleep(0.001);
    }
    // Clicks land at a random point of the audio device's cycle.
    Sleep(0.2 + 0.0137 * i);
  }
  return clicks;
}

Clicks TimeMpvUnpauses(const Mpv& mpv, int count) {
  Clicks clicks;
  for (int i = 0; i < count; ++i) {
    const std::size_t starts = mpv.log.Times("start").size();
    const double sent = mpv.SetPause(false);
    if (const auto first = mpv.log.Await("start", starts, 3)) clicks.ms.push_back(1000 * (*first - sent));
    Sleep(0.3);
    const std::size_t pauses = mpv.log.Times("paused").size();
    mpv.SetPause(true);
    mpv.log.Await("paused", pauses, 3);
    Sleep(0.2 + 0.0137 * i);
  }
  return clicks;
}

// System calls a second of a process over `seconds`, counted by strace; NAN without strace.
class SyscallCount {
 public:
  SyscallCount(pid_t pid, const fs::path& out) : out_(out) {
    if (std::system("command -v strace >/dev/null") != 0) return;
    strace_ = std::make_unique<Process>(
        std::vector<std::string>{"strace", "-c", "-f", "-q", "-o", out.string(), "-p", std::to_string(pid)},
        std::map<std::string, std::string>{});
    start_ = Now();
  }
  // Detaches strace (it writes its summary as it goes) and reads the total.
  double PerSecond() {
    if (!strace_) return NAN;
    const double wall = Now() - start_;
    strace_.reset();
    std::ifstream in(out_);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::vector<std::string> words;
      for (std::string w; fields >> w;) words.push_back(w);
      if (words.size() >= 4 && words.back() == "total") return std::stod(words[3]) / wall;
    }
    return NAN;
  }

 private:
  fs::path out_;
  std::unique_ptr<Process> strace_;
  double start_ = 0;
};

struct Round {
  double kstp_cpu1 = 0, kstp_cpu2 = 0, kstp_idle = 0, mpv_null = 0, mpv_sdl = 0, mpv_paused = 0;
  double kstp_idle_syscalls = NAN;
  double kstp_mem1 = 0, kstp_mem2 = 0, kstp_idle_mem = 0, mpv_mem = 0;
  long kstp_underruns = 0, mpv_underruns = 0;
  Clicks kstp_clicks, mpv_clicks;
};

// Silences in a log that the bench did not ask for: breaks in the sound.
long Underruns(const SoundLog& log) { return static_cast<long>(log.Times("silence").size()); }

std::optional<Round> RunRound(const fs::path& folder, double seconds) {
  Round r;
  Kstp play1(folder, "kstp-scale1", 1), play2(folder, "kstp-scale2", 2), idle(folder, "kstp-idle", 2);
  // strace slows what it watches: its idle panel is another one.
  Kstp traced(folder, "kstp-traced", 2);
  Mpv mpv_null(folder, "mpv-null", "null", false), mpv_sdl(folder, "mpv-sdl", "sdl", false),
      mpv_paused(folder, "mpv-paused", "null", true);
  for (const Kstp* k : {&play1, &play2, &idle, &traced}) {
    if (!k->WaitForPanel()) {
      std::cerr << "bench_side_by_side: no Kestrel window\n";
      return std::nullopt;
    }
  }
  play1.ClickPlay();
  play2.ClickPlay();
  Sleep(1.0);
  struct Sample {
    std::function<double()> cpu;
    double start = 0;
  };
  const std::vector<const Process*> all{play1.process.get(),    play2.process.get(),   idle.process.get(),
                                        mpv_null.process.get(), mpv_sdl.process.get(), mpv_paused.process.get()};
  std::vector<double> before;
  for (const Process* p : all) before.push_back(p->Cpu());
  const long underruns1 = Underruns(play1.log), underruns2 = Underruns(play2.log),
             underruns_mpv = Underruns(mpv_sdl.log);
  SyscallCount idle_calls(traced.process->pid(), folder / "idle.strace");
  const double wall_start = Now();
  Sleep(seconds);
  const double wall = Now() - wall_start;
  r.kstp_idle_syscalls = idle_calls.PerSecond();
  std::vector<double> percent;
  for (std::size_t i = 0; i < all.size(); ++i) percent.push_back(100.0 * (all[i]->Cpu() - before[i]) / wall);
  r.kstp_cpu1 = percent[0];
  r.kstp_cpu2 = percent[1];
  r.kstp_idle = percent[2];
  r.mpv_null = percent[3];
  r.mpv_sdl = percent[4];
  r.mpv_paused = percent[5];
  r.kstp_mem1 = play1.process->PeakMegabytes();
  r.kstp_mem2 = play2.process->PeakMegabytes();
  r.kstp_idle_mem = idle.process->PeakMegabytes();
  r.mpv_mem = mpv_sdl.process->PeakMegabytes();
  r.kstp_underruns = Underruns(play1.log) - underruns1 + Underruns(play2.log) - underruns2;
  r.mpv_underruns = Underruns(mpv_sdl.log) - underruns_mpv;

  // Click to first sample, on the idle panel and a paused mpv on SDL.
  play1.ClickStop();
  play2.ClickStop();
  r.kstp_clicks = TimeKstpClicks(idle, 10);
  Mpv mpv_clicked(folder, "mpv-clicked", "sdl", true);
  Sleep(1.0);
  r.mpv_clicks = TimeMpvUnpauses(mpv_clicked, 10);
  return r;
}

double MedianOf(const std::vector<Round>& rounds, const std::function<double(const Round&)>& field) {
  std::vector<double> v;
  for (const Round& r : rounds) v.push_back(field(r));
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

void PrintTable(const std::vector<Round>& rounds, const char* title) {
  auto m = [&](auto f) { return MedianOf(rounds, f); };
  const double cpu1 = m([](const Round& r) { return r.kstp_cpu1; });
  const double cpu2 = m([](const Round& r) { return r.kstp_cpu2; });
  const double idle = m([](const Round& r) { return r.kstp_idle; });
  const double mnull = m([](const Round& r) { return r.mpv_null; });
  const double msdl = m([](const Round& r) { return r.mpv_sdl; });
  const double mpaused = m([](const Round& r) { return r.mpv_paused; });
  const double mem1 = m([](const Round& r) { return r.kstp_mem1; });
  const double mem2 = m([](const Round& r) { return r.kstp_mem2; });
  const double mmem = m([](const Round& r) { return r.mpv_mem; });
  const double k_click = m([](const Round& r) { return r.kstp_clicks.Median(); });
  const double k_min = m([](const Round& r) { return r.kstp_clicks.Min(); });
  const double k_max = m([](const Round& r) { return r.kstp_clicks.Max(); });
  const double p_click = m([](const Round& r) { return r.mpv_clicks.Median(); });
  const double p_min = m([](const Round& r) { return r.mpv_clicks.Min(); });
  const double p_max = m([](const Round& r) { return r.mpv_clicks.Max(); });
  const double k_under = m([](const Round& r) { return static_cast<double>(r.kstp_underruns); });
  const double k_calls = m([](const Round& r) { return r.kstp_idle_syscalls; });
  const double p_under = m([](const Round& r) { return static_cast<double>(r.mpv_underruns); });
  std::printf("\n%s\n", title);
  std::printf("| measure | kstp | mpv | kstp / mpv | goal |\n|---|---|---|---|---|\n");
  std::printf("| CPU playing, window at scale 1 | %.3f%% | %.3f%% (null) / %.3f%% (SDL) | %.2f | - |\n", cpu1, mnull,
              msdl, cpu1 / std::min(mnull, msdl));
  std::printf("| CPU playing, window at scale 2 | %.3f%% | %.3f%% (null) / %.3f%% (SDL) | %.2f | <= 1 |\n", cpu2, mnull,
              msdl, cpu2 / std::min(mnull, msdl));
  std::printf("| CPU idle, panel shown / mpv paused | %.4f%% | %.4f%% | %s | kstp <= 0.05%% |\n", idle, mpaused,
              mpaused > 0 ? std::to_string(idle / mpaused).substr(0, 4).c_str() : "-");
  std::printf("| system calls a second, idle panel (strace -c -f) | %.1f | - | - | a handful |\n", k_calls);
  std::printf("| peak memory (VmHWM) playing, scale 1 / 2 | %.1f / %.1f MB | %.1f MB | %.2f | <= 35 MB |\n", mem1, mem2,
              mmem, mem2 / mmem);
  std::printf(
      "| click to first sample (median, 10 clicks) | %.1f ms (%.1f to %.1f) | %.1f ms (%.1f to %.1f) | %.2f | <= 1 |\n",
      k_click, k_min, k_max, p_click, p_min, p_max, k_click / p_click);
  std::printf("| breaks in the sound while playing (kstp: both windows) | %.0f | %.0f | - | 0 |\n", k_under, p_under);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--album") {
    kestrel::testing_support::TempFolder folder("kestrel-album");
    return Album(folder.path(), std::atof(argv[2]));
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (!XvfbInstalled() || std::system("command -v mpv >/dev/null && command -v xdotool >/dev/null") != 0) {
    std::cerr << "bench_side_by_side: needs Xvfb, xdotool and mpv (scripts/install-deps.sh --test)\n";
    return 1;
  }
  std::string folder = (fs::temp_directory_path() / "kestrel-side-by-side-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  WriteImage(folder, static_cast<int>(seconds) + 120);

  std::vector<Round> done;
  for (int i = 0; i < rounds; ++i) {
    const fs::path round_folder = fs::path(folder) / ("round" + std::to_string(i + 1));
    fs::create_directories(round_folder);
    fs::copy(fs::path(folder) / "tone.wav", round_folder / "tone.wav");
    fs::copy(fs::path(folder) / "tone.cue", round_folder / "tone.cue");
    auto r = RunRound(round_folder, seconds);
    if (!r) break;
    done.push_back(*r);
    PrintTable({*r}, ("round " + std::to_string(i + 1) + " of " + std::to_string(rounds)).c_str());
    std::fflush(stdout);
  }
  if (done.size() > 1) PrintTable(done, ("median of " + std::to_string(done.size()) + " rounds").c_str());
  std::error_code ec;
  fs::remove_all(folder, ec);
  return done.empty() ? 1 : 0;
}
