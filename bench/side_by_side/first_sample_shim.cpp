// Preloaded into a player under test (LD_PRELOAD): wraps the SDL audio
// callback and logs, to the file FIRST_SAMPLE_LOG names, the moment each run
// of sound begins and how often sound broke off while playing. The bench's
// tone never holds a zero sample, so the first non-zero frame after silence
// is the first sample of a play, and a zero frame between two sounding ones
// is an underrun (or a stop the bench asked for). Time: CLOCK_MONOTONIC of the callback's return, plus the
// frame's place in the buffer at the device's rate.
#include <SDL.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Wrapped {
  SDL_AudioCallback callback = nullptr;
  void* userdata = nullptr;
  int rate = 44100;
  int channels = 2;
  bool sounding = false;
  long underruns = 0;
};

Wrapped wrapped;
FILE* log_file = nullptr;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Log(const char* what, double when) {
  if (log_file == nullptr) {
    const char* path = std::getenv("FIRST_SAMPLE_LOG");
    if (path == nullptr) return;
    log_file = std::fopen(path, "a");
    if (log_file == nullptr) return;
    setvbuf(log_file, nullptr, _IOLBF, 0);
  }
  std::fprintf(log_file, "%s %.6f %ld\n", what, when, wrapped.underruns);
}

void Callback(void* userdata, Uint8* stream, int len) {
  auto* w = static_cast<Wrapped*>(userdata);
  w->callback(w->userdata, stream, len);
  const double returned = Now();
  const auto* samples = reinterpret_cast<const Sint16*>(stream);
  const int frames = len / 2 / w->channels;
  int first_sound = -1;
  int silent_frames = 0;
  for (int f = 0; f < frames; ++f) {
    bool zero = true;
    for (int c = 0; c < w->channels; ++c) zero = zero && samples[f * w->channels + c] == 0;
    if (!zero && first_sound < 0) first_sound = f;
    if (zero) ++silent_frames;
  }
  if (first_sound >= 0 && !w->sounding) {
    w->sounding = true;
    Log("start", returned + static_cast<double>(first_sound) / w->rate);
  } else if (w->sounding && silent_frames > 0) {
    // Silence after sound: either the play ended (paused, stopped) or the stream ran dry.
    // The bench tells them apart by whether it asked for the stop.
    w->sounding = false;
    ++w->underruns;
    Log("silence", returned);
  }
}

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Wrap(SDL_AudioSpec* desired) {
  if (desired == nullptr || desired->callback == nullptr || desired->format != AUDIO_S16SYS) return;
  wrapped.callback = desired->callback;
  wrapped.userdata = desired->userdata;
  wrapped.rate = desired->freq;
  wrapped.channels = desired->channels;
  desired->callback = &Callback;
  desired->userdata = &wrapped;
}

}  // namespace

extern "C" {

// A paused device gets no callbacks: the next sound is a new start, and the
// silence was asked for.
void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
  static auto real = Real<void (*)(SDL_AudioDeviceID, int)>("SDL_PauseAudioDevice");
  if (pause_on != 0 && wrapped.sounding) {
    wrapped.sounding = false;
    Log("paused", Now());
  }
  real(dev, pause_on);
}

// A closed device is silent too (kstp closes its device while nothing plays).
void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) {
  static auto real = Real<void (*)(SDL_AudioDeviceID)>("SDL_CloseAudioDevice");
  real(dev);
  if (wrapped.sounding) {
    wrapped.sounding = false;
    Log("paused", Now());
  }
}

void SDL_PauseAudio(int pause_on) {
  static auto real = Real<void (*)(int)>("SDL_PauseAudio");
  if (pause_on != 0 && wrapped.sounding) {
    wrapped.sounding = false;
    Log("paused", Now());
  }
  real(pause_on);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
  static auto real =
      Real<SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int)>("SDL_OpenAudioDevice");
  SDL_AudioSpec spec = *desired;
  Wrap(&spec);
  // The wrapper reads the format it asked for; conversions stay SDL's.
  return real(device, iscapture, &spec, obtained, allowed_changes & ~SDL_AUDIO_ALLOW_FORMAT_CHANGE);
}

int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  static auto real = Real<int (*)(SDL_AudioSpec*, SDL_AudioSpec*)>("SDL_OpenAudio");
  Wrap(desired);
  return real(desired, obtained);
}
}
