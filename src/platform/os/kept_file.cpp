#include "platform/os/kept_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/os/process_end.h"

namespace kestrel::platform {
namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit for a path

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int SyncFolder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  // Some file systems cannot sync a folder; the rename itself is still atomic.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// A name of our own beside the target, made without replacing anything.
FileDescriptor CreateTemporary(const std::string& target, std::string& temp, int& error) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = stem + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.valid()) return fd;
    if (errno != EEXIST) {
      error = errno;
      return {};
    }
  }
  error = EEXIST;
  return {};
}

// The replaced file's mode and owner carry over to its successor.
void TakeOverAttributes(int fd, const std::string& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away: the file becomes the saver's, as any editor's save does.
  }
  ::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return current;
    std::string link(buffer, static_cast<std::size_t>(n));
    current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
  }
  return current;  // a loop: the rename then fails as the open would
}

Replacement::~Replacement() { Abandon(); }

Replacement::Replacement(Replacement&& other) noexcept
    : fd_(std::move(other.fd_)), temp_(std::exchange(other.temp_, {})), target_(std::move(other.target_)) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = std::move(other.fd_);
    temp_ = std::exchange(other.temp_, {});
    target_ = std::move(other.target_);
  }
  return *this;
}

int Replacement::Begin(const std::string& path) {
  Abandon();
  target_ = FollowLinks(path);
  struct stat st {};
  // Only a plain file (or none yet) is replaced; a folder or a device keeps its name.
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  int error = 0;
  fd_ = CreateTemporary(target_, temp_, error);
  if (!fd_.valid()) {
    temp_.clear();
    return error;
  }
  NotePendingTemporaryFile(temp_.c_str());
  TakeOverAttributes(fd_.get(), target_);
  return 0;
}

int Replacement::Commit() {
  if (!active()) return EBADF;
  int error = 0;
  if (fd_.valid()) {
    if (::fsync(fd_.get()) != 0) error = errno;
    if (::close(fd_.Release()) != 0 && error == 0) error = errno;
  }
  if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    Abandon();
    return error;
  }
  temp_.clear();
  NotePendingTemporaryFile(nullptr);
  return SyncFolder(FolderOf(target_));
}

void Replacement::Abandon() {
  fd_ = FileDescriptor();
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  temp_.clear();
  NotePendingTemporaryFile(nullptr);
}

int ReplaceFileWhole(const std::string& path, std::string_view content) {
  Replacement replacement;
  if (const int rc = replacement.Begin(path); rc != 0) return rc;
  if (const int rc = WriteAll(replacement.fd(), content); rc != 0) return rc;
  return replacement.Commit();
}

int KeepCopyOf(const std::string& from, const std::string& to) {
  const std::string source = FollowLinks(from);
  const std::string target = FollowLinks(to);
  std::string error_text;
  int cause = 0;
  FileDescriptor fd = OpenRegularFile(source, O_RDONLY, error_text, &cause);
  if (!fd.valid()) return cause;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  // A second name for the same file costs no space and no writing; the
  // original is never changed in place, so the two stay apart once it is replaced.
  std::string temp;
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = FolderOf(target) + "/." + NameOf(target) + "." + std::to_string(::getpid()) + "-link" +
           std::to_string(attempt) + ".tmp";
    if (::link(source.c_str(), temp.c_str()) == 0) {
      error = 0;
      break;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  if (error == 0) {
    if (::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    // A rename between two names of one file does nothing: the spare name goes.
    ::unlink(temp.c_str());
    if (error != 0) return error;
    return SyncFolder(FolderOf(target));
  }
  if (error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES) return error;
  // No hard links here (another file system, FAT): copy the bytes.
  return CopyFileWhole(source, target);
}

int CopyFileWhole(const std::string& from, const std::string& to) {
  std::string content;
  std::string error_text;
  int cause = 0;
  FileDescriptor fd = OpenRegularFile(from, O_RDONLY, error_text, &cause);
  if (!fd.valid()) return cause;
  fd = FileDescriptor();
  if (!ReadRegularFile(from, kMaxKeptFileBytes, content, error_text)) return EIO;
  return ReplaceFileWhole(to, content);
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string target = FollowLinks(path);
  const std::string folder = FolderOf(target);
  // The names CreateTemporary and KeepCopyOf give: ".NAME.PID-N.tmp", ".NAME.PID-linkN.tmp".
  std::string prefix = ".";
  prefix += NameOf(target);
  prefix += '.';
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || pid <= 0) continue;
    // A process that still runs (or that we may not signal) may still be writing it.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
}

namespace {

constexpr int kMaxLockReopens = 100;
constexpr auto kLockWaitBeforeSaying = std::chrono::seconds(1);
constexpr auto kLockRetry = std::chrono::milliseconds(20);

bool SameFile(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

std::string Why(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Waits for the lock, saying once after a second that another player holds
// it; errno of a lock that cannot be taken at all.
int TakeLock(int fd, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  bool said = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (!said && std::chrono::steady_clock::now() - start >= kLockWaitBeforeSaying) {
      std::fprintf(stderr, "kstp: another player is using %s; waiting for it\n", path.c_str());
      said = true;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

KeptFilesLock::KeptFilesLock(const std::string& lock_path) {
  for (int attempt = 0; attempt < kMaxLockReopens; ++attempt) {
    FileDescriptor fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
    if (!fd.valid()) {
      const int err = errno;
      struct stat st {};
      // Nothing there, and the folder refuses it (or is missing): no file
      // can be written beside it either.
      const bool refused = err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR;
      if (refused && ::lstat(lock_path.c_str(), &st) != 0) {
        folder_takes_no_file_ = true;
        return;
      }
      fd = FileDescriptor(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
      if (!fd.valid()) {
        refusal_ = Why("cannot open " + lock_path, err);
        return;
      }
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
      refusal_ = "cannot lock " + lock_path + ": not a regular file";
      return;
    }
    if (const int err = TakeLock(fd.get(), lock_path); err != 0) {
      refusal_ = Why("cannot lock " + lock_path, err);
      return;
    }
    // A player that ended while this one waited removed the file: lock the
    // one that is there now, as every other player will.
    if (!SameFile(fd.get(), lock_path)) continue;
    fd_ = std::move(fd);
    return;
  }
  refusal_ = "cannot lock " + lock_path + ": it keeps being replaced";
}

void RemoveIdleLockFile(const std::string& lock_path) {
  FileDescriptor fd(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Removed while locked: a player waiting on this file finds it gone and
  // locks the new one.
  if (SameFile(fd.get(), lock_path)) ::unlink(lock_path.c_str());
}

}  // namespace kestrel::platform
