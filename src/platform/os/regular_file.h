// Opening outside files that must be plain files: images, track files, the
// configuration files and scripts. A FIFO, a device or a folder is refused
// before anything reads it, and the open itself never blocks.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::platform {

// An open descriptor, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

// Opens path with flags (O_RDONLY, O_RDWR ...; O_CLOEXEC is added) when it is a
// regular file; the descriptor is left blocking. On failure returns an invalid
// descriptor, error naming the path and what it is, and errno_out the cause
// (ENOENT, EACCES ...; EINVAL for a file of the wrong kind).
FileDescriptor OpenRegularFile(const std::string& path, int flags, std::string& error, int* errno_out = nullptr);

// The whole of a regular file of at most max_bytes.
bool ReadRegularFile(const std::string& path, std::size_t max_bytes, std::string& content, std::string& error);

}  // namespace kestrel::platform
