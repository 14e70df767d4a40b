/*
 * Opens an audio file and serves it as little-endian 16-bit stereo bytes, through one of two
 * readers. Open first secures a plain descriptor, then lets libsndfile probe a duplicate of it. If
 * the probe's result is kept, its rate, channels and real length are checked and a DecodedFile
 * takes over the sound handle. Otherwise a RawFile takes the original descriptor. Callers see only
 * byte offsets and sizes, so both readers count four bytes a stereo frame.
 */
#include "platform/discs/track_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/os/regular_file.h"

namespace kestrel::platform {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

class RawFile final : public TrackFile {
 public:
  RawFile(FileDescriptor fd, std::int64_t size, RawByteOrder order) : fd_(std::move(fd)), size_(size), order_(order) {}
  std::int64_t size_bytes() const override { return size_; }
  bool decoded() const override { return false; }

  std::size_t Read(std::int64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      // pread carries its own offset. The descriptor shares its file position with the duplicate
      // libsndfile probed, so a plain read would start wherever that probe stopped.
      ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                          static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // End of file (0) and a read error both stop here, and the bytes gathered so far are still
      // delivered.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    done -= done % 4;  // half a stereo frame is not a sample
    if (order_ == RawByteOrder::kBigEndian) {
      // Swaps within each 16-bit sample, so 12 34 becomes 34 12. It runs after the cut to whole
      // frames, so no pair is incomplete.
      for (std::size_t i = 0; i + 1 < done; i += 2) std::swap(out[i], out[i + 1]);
    }
    return done;
  }

 private:
  FileDescriptor fd_;
  std::int64_t size_;
  RawByteOrder order_;
};

class DecodedFile final : public TrackFile {
 public:
  DecodedFile(SndfileHandle file, sf_count_t frames) : file_(std::move(file)), frames_(frames) {}
  std::int64_t size_bytes() const override { return static_cast<std::int64_t>(frames_) * 4; }
  bool decoded() const override { return true; }

  std::size_t Read(std::int64_t offset, std::span<std::uint8_t> out) override {
    sf_count_t frame = offset / 4;
    if (frame >= frames_) return 0;
    // Seeks only when the request does not start where the last read ended, so sequential reads
    // decode straight on.
    if (frame != position_ && sf_seek(file_.get(), frame, SEEK_SET) < 0) {
      // No valid frame equals -1, so after a failure the next read has to seek again instead of
      // trusting an unknown position.
      position_ = -1;
      return 0;
    }
    position_ = frame;
    // Limits the read to the room in `out` and to the frames left: 4096 bytes hold 1024 frames,
    // but at frame 900 of 1000 only 100 are asked for.
    const sf_count_t wanted = std::min<sf_count_t>(static_cast<sf_count_t>(out.size() / 4), frames_ - frame);
    samples_.resize(static_cast<std::size_t>(wanted) * 2);
    sf_count_t got = sf_readf_short(file_.get(), samples_.data(), wanted);
    if (got <= 0) {
      position_ = -1;
      return 0;
    }
    position_ += got;
    const std::size_t count = static_cast<std::size_t>(got) * 2;
    for (std::size_t i = 0; i < count; ++i) {
      // The unsigned copy keeps the bit pattern, so the bytes come out low first on any host: -2
      // is 0xFFFE and is written as FE FF.
      const auto value = static_cast<std::uint16_t>(samples_[i]);
      out[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
      out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return count * 2;
  }

 private:
  SndfileHandle file_;
  sf_count_t frames_;
  // Frame the decoder stands at, or -1 when unknown. It may start at 0 because ReadableFrames
  // rewinds the file before handing it over.
  sf_count_t position_ = 0;
  // Kept between reads so its storage can be reused.
  std::vector<short> samples_;
};

// How many frames really decode: a header (FLAC's STREAMINFO above all) may
// claim more than the file holds. The end is found by seeking, not by
// decoding the whole file.
sf_count_t ReadableFrames(SNDFILE* file, sf_count_t claimed) {
  // Room for one stereo frame, so the file must have two channels; Open checks that before
  // calling.
  short frame[2];
  auto readable = [&](sf_count_t at) {
    return sf_seek(file, at, SEEK_SET) >= 0 && sf_readf_short(file, frame, 1) == 1;
  };
  sf_count_t frames = claimed;
  if (frames > 0 && !readable(frames - 1)) {
    sf_count_t good = 0, bad = frames - 1;  // frame `good` - 1 reads (or none), frame `bad` does not
    if (!readable(0)) {
      frames = 0;
    } else {
      good = 1;
      // Binary search for the first unreadable frame. With 10 claimed and 6 real, good/bad go 1/9,
      // 6/9, 6/7, 6/6, and 6 is returned.
      while (good < bad) {
        const sf_count_t middle = good + (bad - good) / 2;
        if (readable(middle)) {
          good = middle + 1;
        } else {
          bad = middle;
        }
      }
      frames = good;
    }
  }
  sf_seek(file, 0, SEEK_SET);
  return frames;
}

// Tells which detected formats may overrule a sheet that declares the file raw. The mask drops the
// sample encoding and byte order, leaving only the container type.
bool HasUnmistakableHeader(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_FLAC:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<TrackFile> TrackFile::OpenRaw(const std::string& path, RawByteOrder order, std::string& error) {
  FileDescriptor fd = OpenRegularFile(path, O_RDONLY, error);
  if (!fd.valid()) return nullptr;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<RawFile>(std::move(fd), static_cast<std::int64_t>(info.st_size), order);
}

std::unique_ptr<TrackFile> TrackFile::Open(const std::string& path, RawByteOrder order, bool declared_raw,
                                           std::string& error) {
  // A FIFO, a device or a folder is refused before anything reads it.
  FileDescriptor fd = OpenRegularFile(path, O_RDONLY, error);
  if (!fd.valid()) return nullptr;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return nullptr;
  }

  // libsndfile closes the descriptor when it does not recognise the file,
  // even when told not to: it gets a duplicate of its own.
  SF_INFO sound{};
  SndfileHandle sound_file;
  if (const int duplicate = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0); duplicate >= 0) {
    sound_file.reset(sf_open_fd(duplicate, SFM_READ, &sound, SF_TRUE));
  }
  // Dropping the handle here leads to the raw reader at the end, since the decode error check
  // below is skipped for declared raw files.
  if (sound_file != nullptr && declared_raw && !HasUnmistakableHeader(sound.format)) sound_file.reset();
  if (sound_file != nullptr) {
    if (sound.samplerate != 44100 || sound.channels != 2) {
      error = "'" + path + "' is " + std::to_string(sound.samplerate) + " Hz with " + std::to_string(sound.channels) +
              " channel(s); a CD track must be 44100 Hz stereo";
      return nullptr;
    }
    if (sound.frames < 0) {
      error = "'" + path + "' does not say how long it is";
      return nullptr;
    }
    const sf_count_t frames = ReadableFrames(sound_file.get(), sound.frames);
    return std::make_unique<DecodedFile>(std::move(sound_file), frames);
  }
  // With no handle to ask, sf_error(nullptr) gives the result of the failed open. Only an
  // unrecognised format may go on to be read as raw samples.
  if (!declared_raw && sf_error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT) {
    // It looked like a sound file but could not be decoded: playing its
    // bytes as samples would be noise.
    error = "'" + path + "' cannot be decoded: " + sf_strerror(nullptr);
    return nullptr;
  }
  return std::make_unique<RawFile>(std::move(fd), static_cast<std::int64_t>(info.st_size), order);
}

}  // namespace kestrel::platform
