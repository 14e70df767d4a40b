// DOS-style text files: bytes in, bytes out, lines ending CR LF when written;
// a line read ends at CR LF, LF or a lone CR, and is cut to 255 characters.
// Only regular files are opened (a FIFO or a device is refused without
// blocking, and said on stderr). A file opened for writing, by Rewrite or
// Append, is a replacement of the file: the file itself changes only at
// Close, whole, in one step; until then it keeps its old content.
// Every operation reports a DOS error number: 0 success, 2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 100 disk read
// error, 101 disk write error, 103 file not open.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/os/kept_file.h"

namespace kestrel::platform {

namespace dos_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskRead = 100;
inline constexpr int kDiskWrite = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kOutOfMemory = 203;
}  // namespace dos_error

int DosErrorFromErrno(int err, bool writing);

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;

  void Assign(std::string path);
  const std::string& path() const { return path_; }

  int Reset();    // open for reading from the start (closes first)
  int Rewrite();  // open for writing a new content
  int Append();   // open for writing after the present content
  int Close();    // writing: puts the new content in place; 103 when not open
  bool IsOpen() const { return file_ != nullptr; }

  bool Eof();
  int ReadLine(std::string& line);  // at the end: "" and 0
  int WriteLine(std::string_view line);
  int Write(std::string_view text);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool writing_ = false;
  Replacement replacement_;
};

// Held while it lives: players that share a configuration folder take turns
// at their files (see KeptFilesLock).
using FolderLock = KeptFilesLock;

// `to` becomes the whole of `from` in one step; `from` is not changed.
int KeepBackupCopy(const std::string& from, const std::string& to);
// What an interrupted write can leave of a file: nothing at all, or the first
// part of its backup, stopping inside a line. A missing file is none of these:
// that is how a user starts afresh.
enum class LostFile { kNone, kEmpty, kCutShort };
// A file that is empty or cut short while `backup` holds something is made a
// copy of it; `lost` says which was restored (kNone: nothing was).
// Also removes what saves of either file killed halfway left behind.
int RestoreLostFile(const std::string& path, const std::string& backup, LostFile& lost);

int EraseFile(const std::string& path);
int RenameFile(const std::string& from, const std::string& to);

}  // namespace kestrel::platform
