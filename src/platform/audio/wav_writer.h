// A 44.1 kHz 16-bit stereo WAV file that stays valid while it grows: the
// header is rewritten after every write and finalised on close.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrel::platform {

class WavWriter {
 public:
  // nullptr with `error` set when the file cannot be created.
  static std::unique_ptr<WavWriter> Create(const std::string& path, std::string& error);
  struct Handle;
  struct Key {
   private:
    friend class WavWriter;
    Key() = default;
  };
  WavWriter(Key, std::unique_ptr<Handle> handle);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends interleaved stereo frames; false on a write error.
  bool Write(std::span<const std::int16_t> stereo);
  std::int64_t frames_written() const { return frames_written_; }

 private:
  std::unique_ptr<Handle> handle_;
  std::int64_t frames_written_ = 0;
};

}  // namespace kestrel::platform
