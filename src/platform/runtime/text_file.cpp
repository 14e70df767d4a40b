/*
 * Carries DOS text file operations onto POSIX calls and stdio streams, turning each errno into a
 * DOS error number. Reset opens a checked descriptor and hands it to a stream for reading. Rewrite
 * starts a Replacement and puts the stream on its descriptor; Append does the same, then copies
 * the old content in first. Close decides the outcome of writing: it flushes and syncs, then
 * commits the replacement, or abandons it at the first error. The free functions at the end copy,
 * restore, erase and rename whole files with the same error numbers.
 */
#include "platform/runtime/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/os/regular_file.h"

namespace kestrel::platform {
namespace {

constexpr std::size_t kMaxLine = 255;

// ENOENT says nothing about which part is missing; DOS tells a missing
// folder (3) from a missing file (2).
bool ParentFolderExists(const std::string& path) {
  // "cd/a.txt" gives "cd". For "/a.txt" the slash is at 0 and the part before it would be empty,
  // so the root is named outright. A bare name lies in the current folder, which counts as
  // present.
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The errno comes in as a value because the stat made for ENOENT can overwrite the global one. For
// "cd/a.txt" the result is 3 when "cd" is missing and 2 when only the file is.
int OpenError(int err, const std::string& path) {
  if (err == ENOENT && !ParentFolderExists(path)) return dos_error::kPathNotFound;
  return DosErrorFromErrno(err, false);
}

// A FIFO, a device or a folder: refused, with the reason beside the console.
int WrongKind(const std::string& message) {
  std::fprintf(stderr, "kstp: %s\n", message.c_str());
  return dos_error::kAccessDenied;
}

int OpenForReading(const std::string& path, int flags, FileDescriptor& fd, int* cause_out = nullptr) {
  std::string message;
  int cause = 0;
  fd = OpenRegularFile(path, flags, message, &cause);
  if (cause_out != nullptr) *cause_out = cause;
  if (fd.valid()) return 0;
  if (cause == EINVAL) return WrongKind(message);
  return OpenError(cause, path);
}

// The DOS report names only an error number: which file, and the host's
// reason, go beside the console first.
int WriteError(int err, const std::string& path, int dos_error) {
  std::fprintf(stderr, "kstp: cannot write %s: %s\n", FollowLinks(path).c_str(), std::strerror(err));
  return dos_error;
}

// EINVAL from the replacement is taken as a wrong kind of file, just as OpenForReading takes it,
// so reading and writing refuse a FIFO with the same number.
int ReplacementError(int err, const std::string& path) {
  if (err == EINVAL) {
    std::string message = "'";
    message += FollowLinks(path);
    message += "' is not a regular file";
    return WrongKind(message);
  }
  return WriteError(err, path, OpenError(err, path));
}

}  // namespace

int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
    case EXDEV:
      return dos_error::kAccessDenied;
    case ENOMEM:
      return dos_error::kOutOfMemory;
    case EBADF:
      return dos_error::kFileNotOpen;
    default:
      // `writing` matters only here: EIO or ENOSPC becomes 101 for a writer and 100 for a reader.
      return writing ? dos_error::kDiskWrite : dos_error::kDiskRead;
  }
}

TextFile::~TextFile() {
  if (file_ != nullptr) std::fclose(file_);
}

TextFile::TextFile(TextFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      writing_(other.writing_),
      replacement_(std::move(other.replacement_)) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    // A stream still open here is closed without a Commit, so content being written must go
    // through Close before the object is assigned to.
    if (file_ != nullptr) std::fclose(file_);
    path_ = std::move(other.path_);
    file_ = std::exchange(other.file_, nullptr);
    writing_ = other.writing_;
    replacement_ = std::move(other.replacement_);
  }
  return *this;
}

void TextFile::Assign(std::string path) { path_ = std::move(path); }

int TextFile::Reset() {
  if (IsOpen()) Close();
  FileDescriptor fd;
  if (const int rc = OpenForReading(path_, O_RDONLY, fd); rc != 0) return rc;
  std::FILE* f = ::fdopen(fd.get(), "rb");
  if (f == nullptr) return DosErrorFromErrno(errno, false);
  // Once fdopen succeeds the stream owns the descriptor, so `fd` must let go or it would be closed
  // twice. On the failure path above, `fd` still holds it.
  fd.Release();
  file_ = f;
  writing_ = false;
  return 0;
}

int TextFile::Rewrite() {
  if (IsOpen()) Close();
  if (const int err = replacement_.Begin(path_); err != 0) return ReplacementError(err, path_);
  std::FILE* f = ::fdopen(replacement_.fd(), "wb");
  if (f == nullptr) {
    // Saved first, since Abandon may change errno.
    const int err = errno;
    replacement_.Abandon();
    return DosErrorFromErrno(err, true);
  }
  replacement_.ReleaseFd();
  file_ = f;
  writing_ = true;
  return 0;
}

int TextFile::Append() {
  if (IsOpen()) Close();
  // DOS appends only to a file that exists and that it may write.
  FileDescriptor old;
  int cause = 0;
  // The content is only read, but O_RDWR makes the open fail on a file that may not be written.
  // The descriptor is taken before Rewrite and goes on reading the old content while the stream
  // fills the replacement.
  if (const int rc = OpenForReading(path_, O_RDWR, old, &cause); rc != 0) {
    if (cause == EACCES || cause == EPERM || cause == EROFS) return WriteError(cause, path_, rc);
    return rc;
  }
  if (const int rc = Rewrite(); rc != 0) return rc;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(old.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      // Closed directly and not through Close, which would commit a partly copied file. Clearing
      // file_ also makes IsOpen false for the caller.
      std::fclose(std::exchange(file_, nullptr));
      replacement_.Abandon();
      return DosErrorFromErrno(err, false);
    }
    if (n == 0) break;
    if (const int rc = Write(std::string_view(buffer, static_cast<std::size_t>(n))); rc != 0) {
      std::fclose(std::exchange(file_, nullptr));
      replacement_.Abandon();
      return rc;
    }
  }
  return 0;
}

int TextFile::Close() {
  if (!IsOpen()) return dos_error::kFileNotOpen;
  std::FILE* f = file_;
  // Cleared before anything can fail, so the object counts as closed on every path and a second
  // Close returns 103.
  file_ = nullptr;
  if (!writing_) {
    const bool had_error = std::ferror(f) != 0;
    std::fclose(f);
    return had_error ? dos_error::kDiskRead : 0;
  }
  // Buffered writes land here: a full disk or a size limit shows up at close,
  // and then the old file stays as it was.
  int err = std::ferror(f) != 0 ? EIO : 0;
  // The order matters: fflush empties the stdio buffer, fsync brings the data to the disk, and
  // only then may Commit put the file in place. The first error is the one kept, and fclose runs
  // even after a failure so that the stream is not leaked.
  if (std::fflush(f) != 0 && err == 0) err = errno == 0 ? EIO : errno;
  if (err == 0 && ::fsync(::fileno(f)) != 0) err = errno;
  if (std::fclose(f) != 0 && err == 0) err = errno == 0 ? EIO : errno;
  if (err != 0) {
    replacement_.Abandon();
    return WriteError(err, path_, DosErrorFromErrno(err, true));
  }
  if (const int rc = replacement_.Commit(); rc != 0) return WriteError(rc, path_, DosErrorFromErrno(rc, true));
  return 0;
}

// Looks one byte ahead and pushes it back, so ReadLine still sees it. A read error also counts as
// the end, which stops a loop that waits for Eof.
bool TextFile::Eof() {
  if (!IsOpen() || writing_) return true;
  const int c = std::fgetc(file_);
  if (c == EOF) return true;
  std::ungetc(c, file_);
  return false;
}

int TextFile::ReadLine(std::string& line) {
  line.clear();
  if (!IsOpen() || writing_) return dos_error::kFileNotOpen;
  int c = 0;
  // `c` is an int so that EOF stays distinct from a data byte of FFh.
  while ((c = std::fgetc(file_)) != EOF && c != '\n' && c != '\r') {
    // The rest of an over-long line is skipped, as a 255-character string takes it.
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
  }
  // CR LF is one line end; a lone CR ends a line as LF does.
  if (c == '\r') {
    // In "a\rb" the byte after the CR is "b", which is pushed back to begin the next line; in
    // "a\r\nb" the LF is swallowed.
    const int next = std::fgetc(file_);
    if (next != '\n' && next != EOF) std::ungetc(next, file_);
  }
  // fgetc returns EOF both at the end and on a failure, and only ferror tells them apart. On an
  // error `line` may hold the part already read.
  if (std::ferror(file_) != 0) return dos_error::kDiskRead;
  return 0;
}

int TextFile::Write(std::string_view text) {
  if (!IsOpen() || !writing_) return dos_error::kFileNotOpen;
  if (text.empty()) return 0;
  // Cleared so that a short write which sets no errno is reported as EIO, hence 101, and not under
  // a stale cause.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    return DosErrorFromErrno(errno == 0 ? EIO : errno, true);
  }
  return 0;
}

int TextFile::WriteLine(std::string_view line) {
  if (const int rc = Write(line); rc != 0) return rc;
  return Write("\r\n");
}

int KeepBackupCopy(const std::string& from, const std::string& to) {
  const int err = KeepCopyOf(from, to);
  if (err == EINVAL) return WrongKind("cannot keep '" + from + "' as '" + to + "': not a regular file");
  if (err == 0) return 0;
  // A missing source is an ordinary answer, 2 or 3, and prints nothing. Other failures are told on
  // stderr under the name of the copy.
  if (err == ENOENT) return OpenError(err, from);
  return WriteError(err, to, OpenError(err, from));
}

int RestoreLostFile(const std::string& path, const std::string& backup, LostFile& lost) {
  lost = LostFile::kNone;
  RemoveStaleTemporaries(path);
  RemoveStaleTemporaries(backup);
  struct stat file {};
  struct stat saved {};
  if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return 0;
  if (::stat(backup.c_str(), &saved) != 0 || !S_ISREG(saved.st_mode) || saved.st_size == 0) return 0;
  LostFile found = LostFile::kEmpty;
  if (file.st_size != 0) {
    // A file at least as long as its backup cannot be a cut-short part of it.
    if (file.st_size >= saved.st_size) return 0;
    std::string content;
    std::string whole;
    std::string error;
    if (!ReadRegularFile(path, kMaxKeptFileBytes, content, error) ||
        !ReadRegularFile(backup, kMaxKeptFileBytes, whole, error))
      return 0;
    // Whole lines only (the user removed what came after) are the user's file.
    const bool inside_line = content.back() != '\n' && content.back() != '\r';
    // With a backup of "one\r\ntwo\r\n", a file holding "one\r\ntw" is restored, while "one\r\n"
    // ends on a whole line and "one\r\nx" differs from the backup, so both are left alone.
    if (!inside_line || whole.compare(0, content.size(), content) != 0) return 0;
    found = LostFile::kCutShort;
  }
  if (const int err = CopyFileWhole(backup, path); err != 0) return OpenError(err, path);
  // Set only after the copy succeeded; on an error `lost` stays kNone.
  lost = found;
  return 0;
}

int EraseFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    const int err = errno;
    return OpenError(err, path);
  }
  return 0;
}

int RenameFile(const std::string& from, const std::string& to) {
  // DOS never replaces an existing file by a rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without no-replace renames.
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as an existing target.
    if (::lstat(to.c_str(), &st) == 0) return dos_error::kAccessDenied;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    err = errno;
  }
  return OpenError(err, from);
}

}  // namespace kestrel::platform
