// Files the user keeps (the configuration file, its backup, the mixer's
// state) are only ever replaced whole: the new content goes to a temporary
// file in the same folder, is synced, renamed over the old file, and the
// folder is synced. A kill at any moment leaves either the old file or the
// new one. A symbolic link is followed, so its target is what gets replaced,
// and the replaced file's permission bits (and owner, where allowed) are kept.
// Errors are errno values (0 for success).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/regular_file.h"

namespace kestrel::platform {

// A kept file is a configuration file: anything near this size is not one.
inline constexpr std::size_t kMaxKeptFileBytes = std::size_t{256} << 20;

// The file `path` names once symbolic links are followed; `path` itself when
// it is no link. A dangling link gives the path it points to.
std::string FollowLinks(const std::string& path);

// The temporary file that will replace `path` (its link target). Write
// through fd() (or take it with ReleaseFd and close it yourself after a
// sync), then Commit; a replacement that goes without a commit removes its
// temporary file and leaves the old file as it was.
class Replacement {
 public:
  Replacement() = default;
  ~Replacement();
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Creates the temporary file; errno on failure (EISDIR or EINVAL when the
  // target is a folder or not a regular file).
  int Begin(const std::string& path);
  bool active() const { return !temp_.empty(); }
  int fd() const { return fd_.get(); }
  int ReleaseFd() { return fd_.Release(); }
  // Syncs the file (when its descriptor is still held), renames it over the
  // target and syncs the folder.
  int Commit();
  void Abandon();

 private:
  FileDescriptor fd_;
  std::string temp_;
  std::string target_;
};

// Replaces the file at `path` (its link target) by `content`, whole.
int ReplaceFileWhole(const std::string& path, std::string_view content);

// Makes `to` (its link target) a whole copy of the regular file `from`, in
// one step: a hard link renamed over `to` where the file system allows it,
// else a copy written as ReplaceFileWhole writes.
int KeepCopyOf(const std::string& from, const std::string& to);

// Makes `to` (its link target) a copy of the regular file `from` of its own.
int CopyFileWhole(const std::string& from, const std::string& to);

// Removes what a replacement of `path` (its link target) killed halfway left
// behind: temporary files beside it whose writing process is gone.
void RemoveStaleTemporaries(const std::string& path);

// An advisory lock on a lock file, held while it lives. Players that share a
// configuration folder take it around every read-modify-write of their
// files, so one player's change is never lost to another's. Waits while
// another player holds it, and says so on stderr after a second. Another
// user's lock file, or a folder in its place, is locked through a read-only
// descriptor: the same lock. Where the lock file cannot be made because the
// folder takes no new file (or is missing), nothing can be written there
// anyway: writing is left to fail with its own error. Anything else (a lock file that cannot be
// opened or locked) permits no writing, and refusal() says why.
class KeptFilesLock {
 public:
  explicit KeptFilesLock(const std::string& lock_path);
  bool held() const { return fd_.valid(); }
  bool permits_writing() const { return held() || folder_takes_no_file_; }
  const std::string& refusal() const { return refusal_; }

 private:
  FileDescriptor fd_;
  bool folder_takes_no_file_ = false;
  std::string refusal_;
};

// Removes the lock file when no player holds it, so an ended player leaves
// nothing behind; a lock another player holds, or a file not ours, stays.
void RemoveIdleLockFile(const std::string& lock_path);

}  // namespace kestrel::platform
