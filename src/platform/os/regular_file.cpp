/*
 * Opens a path first and judges it afterwards: the type check runs on the open descriptor, so the
 * file checked is the one later read, even if the path is replaced meanwhile. FileDescriptor owns
 * the descriptor throughout, which is why each early return closes it. ReadRegularFile builds on
 * OpenRegularFile and adds a size limit, tested once on the reported size and again as the bytes
 * arrive.
 */
#include "platform/os/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrel::platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// Hands ownership to the caller; the -1 left behind keeps the destructor from closing it.
int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

FileDescriptor OpenRegularFile(const std::string& path, int flags, std::string& error, int* errno_out) {
  // O_NONBLOCK makes the open of a FIFO return at once; O_NOCTTY keeps a
  // terminal device from becoming ours. Neither matters for a regular file.
  FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    // Saved at once, since building the message may change errno.
    const int cause = errno;
    if (errno_out != nullptr) *errno_out = cause;
    error = "cannot open '" + path + "': " + std::strerror(cause);
    return {};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    const int cause = errno;
    if (errno_out != nullptr) *errno_out = cause;
    error = "cannot open '" + path + "': " + std::strerror(cause);
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    if (errno_out != nullptr) *errno_out = EINVAL;
    const char* kind = KindOf(info.st_mode);
    // KindOf's fallback already reads "not a regular file", the only kind starting with 'n'; the
    // others get that added, as in "is a FIFO, not a regular file".
    error = "'" + path + "' is " + kind + (kind[0] == 'n' ? "" : ", not a regular file");
    return {};
  }
  // O_NONBLOCK was needed only for the open; the other status flags are kept.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status >= 0) ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::string& path, std::size_t max_bytes, std::string& content, std::string& error) {
  FileDescriptor fd = OpenRegularFile(path, O_RDONLY, error);
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || static_cast<std::size_t>(info.st_size) > max_bytes) {
    error = "'" + path + "' is too large (more than " + std::to_string(max_bytes) + " bytes)";
    return false;
  }
  // A failure before this point leaves the caller's content as it was; a later one leaves the part
  // read so far.
  content.clear();
  // Read to the end rather than to the size seen: the file may be growing.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read '" + path + "': " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    // Tested before appending, so content never exceeds max_bytes; a file of exactly that size
    // passes.
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) {
      error = "'" + path + "' is too large (more than " + std::to_string(max_bytes) + " bytes)";
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace kestrel::platform
