#include "platform/audio/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/audio/audio_feed.h"
#include "platform/os/regular_file.h"

namespace kestrel::platform {
namespace {

// Samples go to the file as they are in memory; WAV is little-endian.
static_assert(std::endian::native == std::endian::little);

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
constexpr std::size_t kHeaderBytes = 44;
// The largest data chunk a 32-bit RIFF size can describe, in whole frames.
constexpr std::int64_t kMaxFrames = (0xFFFFFFFFLL - kHeaderBytes) / kBytesPerFrame;

void Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}

std::array<std::uint8_t, kHeaderBytes> Header(std::int64_t frames) {
  const auto data_bytes = static_cast<std::uint32_t>(frames * kBytesPerFrame);
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  Put32(&h[4], static_cast<std::uint32_t>(kHeaderBytes - 8) + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);  // PCM format chunk size
  Put16(&h[20], 1);   // PCM
  Put16(&h[22], kChannels);
  Put32(&h[24], kCdSampleRate);
  Put32(&h[28], kCdSampleRate * kBytesPerFrame);
  Put16(&h[32], kBytesPerFrame);
  Put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], data_bytes);
  return h;
}

}  // namespace

struct WavWriter::Handle {
  FileDescriptor fd;
  std::string path;
  bool failed = false;
};

WavWriter::WavWriter(Key, std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
WavWriter::~WavWriter() = default;

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, std::string& error) {
  // Without blocking: a FIFO nobody reads must not hold up the start.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    const int cause = errno;
    // ENXIO: a FIFO that nothing reads.
    error = "cannot create " + path + ": " +
            (cause == ENXIO ? std::string("a FIFO, not a file (a WAV is written with seeks)") : std::strerror(cause));
    return nullptr;
  }
  // The header is rewritten in place as the recording grows.
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    error = "cannot create " + path + ": a FIFO, not a file (a WAV is written with seeks)";
    return nullptr;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  auto handle = std::make_unique<Handle>();
  handle->fd = std::move(fd);
  handle->path = path;
  auto writer = std::make_unique<WavWriter>(Key{}, std::move(handle));
  // A reader (or a crash) mid-run finds a header that matches the data.
  if (!writer->UpdateHeader()) {
    error = "cannot write " + path + ": " + writer->error_;
    return nullptr;
  }
  return writer;
}

bool WavWriter::UpdateHeader() {
  const auto header = Header(frames_written_);
  std::size_t done = 0;
  while (done < header.size()) {
    const ssize_t n = ::pwrite(handle_->fd.get(), header.data() + done, header.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What was written of a frame cut short goes, and the header says what stays.
void WavWriter::Fail(int cause) {
  handle_->failed = true;
  error_ = std::strerror(cause);
  const auto whole = static_cast<off_t>(kHeaderBytes + frames_written_ * kBytesPerFrame);
  if (::ftruncate(handle_->fd.get(), whole) != 0) {
    // The bytes past `whole` stay; the header still describes only whole frames.
  }
  UpdateHeader();
}

bool WavWriter::Write(std::span<const std::int16_t> stereo) {
  if (handle_->failed) return false;
  const auto frames = static_cast<std::int64_t>(stereo.size() / kChannels);
  if (frames == 0) return true;
  if (frames_written_ + frames > kMaxFrames) {
    Fail(EFBIG);
    return false;
  }
  const auto* bytes = reinterpret_cast<const char*>(stereo.data());
  const auto total = static_cast<std::size_t>(frames * kBytesPerFrame);
  std::size_t done = 0;
  while (done < total) {
    const off_t at = static_cast<off_t>(kHeaderBytes + frames_written_ * kBytesPerFrame + done);
    const ssize_t n = ::pwrite(handle_->fd.get(), bytes + done, total - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      frames_written_ += static_cast<std::int64_t>(done / kBytesPerFrame);
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  frames_written_ += frames;
  if (!UpdateHeader()) {
    Fail(errno == 0 ? EIO : errno);
    return false;
  }
  return true;
}

}  // namespace kestrel::platform
