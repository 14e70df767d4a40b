// One file named by a cue sheet, opened once, read as CD-DA bytes
// (little-endian 16-bit stereo at 44.1 kHz). WAVE, FLAC and AIFF files are
// recognised by their content and decoded through libsndfile; anything else
// is raw CD-DA, byte-swapped when the sheet calls it MOTOROLA.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrel::platform {

enum class RawByteOrder { kLittleEndian, kBigEndian };

class TrackFile {
 public:
  // nullptr with `error` set when the file cannot be opened, is not a regular
  // file, or is audio in a form a CD cannot carry (not 44.1 kHz stereo).
  // `declared_raw` is true when the FILE line calls it BINARY or MOTOROLA:
  // then only unmistakable headers (WAVE, AIFF, FLAC) make it a sound file,
  // so raw samples that happen to look like another format stay raw.
  static std::unique_ptr<TrackFile> Open(const std::string& path, RawByteOrder order, bool declared_raw,
                                         std::string& error);

  // A file of raw CD-DA samples whatever it looks like (the audio inside an
  // .nrg image).
  static std::unique_ptr<TrackFile> OpenRaw(const std::string& path, RawByteOrder order, std::string& error);

  virtual ~TrackFile() = default;
  // Length of the audio as CD-DA bytes (4 bytes a stereo frame).
  virtual std::int64_t size_bytes() const = 0;
  // Fills `out` from CD-DA byte `offset` on; returns the bytes delivered
  // (fewer at the end of the data or on a read error; the rest is untouched).
  // `offset` and out.size() are multiples of 4.
  virtual std::size_t Read(std::int64_t offset, std::span<std::uint8_t> out) = 0;
  virtual bool decoded() const = 0;  // true when libsndfile reads it
};

}  // namespace kestrel::platform
