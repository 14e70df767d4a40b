// A 44.1 kHz 16-bit stereo WAV file whose header always matches the data in
// it: the header is brought up to date after every write, and when a write
// fails (a full disk, a size limit) the file is cut back to the last whole
// frame and the header says exactly that much. It accepts nothing after a
// failure.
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

  // Appends interleaved stereo frames; false on a write error (then `error()` says why).
  bool Write(std::span<const std::int16_t> stereo);
  std::int64_t frames_written() const { return frames_written_; }
  const std::string& error() const { return error_; }

 private:
  bool UpdateHeader();
  void Fail(int cause);

  std::unique_ptr<Handle> handle_;
  std::int64_t frames_written_ = 0;
  std::string error_;
};

}  // namespace kestrel::platform
