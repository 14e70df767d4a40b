#include "platform/audio/wav_writer.h"

#include <sndfile.h>

#include "platform/audio/audio_feed.h"

namespace kestrel::platform {

struct WavWriter::Handle {
  SNDFILE* file = nullptr;
  explicit Handle(SNDFILE* f) : file(f) {}
  ~Handle() {
    if (file != nullptr) sf_close(file);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

WavWriter::WavWriter(Key, std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
WavWriter::~WavWriter() = default;

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, std::string& error) {
  SF_INFO info{};
  info.samplerate = kCdSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    error = "cannot create " + path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  // A reader (or a crash) mid-run still finds a header that matches the data.
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return std::make_unique<WavWriter>(Key{}, std::make_unique<Handle>(file));
}

bool WavWriter::Write(std::span<const std::int16_t> stereo) {
  const auto frames = static_cast<sf_count_t>(stereo.size() / 2);
  if (frames == 0) return true;
  const sf_count_t written = sf_writef_short(handle_->file, stereo.data(), frames);
  frames_written_ += written;
  return written == frames;
}

}  // namespace kestrel::platform
