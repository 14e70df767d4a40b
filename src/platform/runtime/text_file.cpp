#include "platform/runtime/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace kestrel::platform {
namespace {

constexpr std::size_t kMaxLine = 255;

// ENOENT says nothing about which part is missing; DOS tells a missing
// folder (3) from a missing file (2).
bool ParentFolderExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenError(int err, const std::string& path) {
  if (err == ENOENT && !ParentFolderExists(path)) return dos_error::kPathNotFound;
  return DosErrorFromErrno(err, false);
}

bool IsFolder(std::FILE* file) {
  struct stat st {};
  return ::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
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
      return writing ? dos_error::kDiskWrite : dos_error::kDiskRead;
  }
}

TextFile::~TextFile() {
  if (file_ != nullptr) std::fclose(file_);
}

TextFile::TextFile(TextFile&& other) noexcept
    : path_(std::move(other.path_)), file_(std::exchange(other.file_, nullptr)), writing_(other.writing_) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    path_ = std::move(other.path_);
    file_ = std::exchange(other.file_, nullptr);
    writing_ = other.writing_;
  }
  return *this;
}

void TextFile::Assign(std::string path) { path_ = std::move(path); }

int TextFile::Reset() {
  if (IsOpen()) Close();
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  if (f == nullptr) return OpenError(errno, path_);
  // Linux opens a folder for reading; DOS refuses it.
  if (IsFolder(f)) {
    std::fclose(f);
    return dos_error::kAccessDenied;
  }
  file_ = f;
  writing_ = false;
  return 0;
}

int TextFile::Rewrite() {
  if (IsOpen()) Close();
  std::FILE* f = std::fopen(path_.c_str(), "wb");
  if (f == nullptr) return OpenError(errno, path_);
  file_ = f;
  writing_ = true;
  return 0;
}

int TextFile::Append() {
  if (IsOpen()) Close();
  // DOS appends only to a file that exists.
  std::FILE* f = std::fopen(path_.c_str(), "r+b");
  if (f == nullptr) return OpenError(errno, path_);
  if (IsFolder(f)) {
    std::fclose(f);
    return dos_error::kAccessDenied;
  }
  if (std::fseek(f, 0, SEEK_END) != 0) {
    const int err = errno;
    std::fclose(f);
    return DosErrorFromErrno(err, false);
  }
  file_ = f;
  writing_ = true;
  return 0;
}

int TextFile::Close() {
  if (!IsOpen()) return dos_error::kFileNotOpen;
  std::FILE* f = file_;
  file_ = nullptr;
  // Buffered writes land here: a full disk or a size limit shows up at close.
  const bool had_error = std::ferror(f) != 0;
  errno = 0;
  const int rc = std::fclose(f);
  const int err = errno;
  if (rc != 0) return DosErrorFromErrno(err == 0 ? EIO : err, writing_);
  if (had_error) return writing_ ? dos_error::kDiskWrite : dos_error::kDiskRead;
  return 0;
}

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
  while ((c = std::fgetc(file_)) != EOF && c != '\n') {
    // The rest of an over-long line is skipped, as a 255-character string takes it.
    if (line.size() <= kMaxLine) line.push_back(static_cast<char>(c));
  }
  if (std::ferror(file_) != 0) return dos_error::kDiskRead;
  if (c == '\n' && !line.empty() && line.back() == '\r' && line.size() <= kMaxLine) line.pop_back();
  if (line.size() > kMaxLine) {
    // A CR that ended the line sits past the cut and goes with the rest.
    line.resize(kMaxLine);
  }
  return 0;
}

int TextFile::Write(std::string_view text) {
  if (!IsOpen() || !writing_) return dos_error::kFileNotOpen;
  if (text.empty()) return 0;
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
    if (::lstat(to.c_str(), &st) == 0) return dos_error::kAccessDenied;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    err = errno;
  }
  return OpenError(err, from);
}

}  // namespace kestrel::platform
