// Small helpers for tests on real files: a temporary folder that removes
// itself, whole-file reads and writes, and running a step in a child process
// under a file size limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace kestrel::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs `step` in a forked child; gives its exit status, or -1 when it did
// not exit normally.
inline int RunInChild(const std::function<int()>& step) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(step());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// As RunInChild, with the child's files limited to `limit_bytes` (SIGXFSZ
// ignored, so a write past the limit fails with EFBIG).
inline int RunWithFileSizeLimit(rlim_t limit_bytes, const std::function<int()>& step) {
  return RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{limit_bytes, limit_bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return step();
  });
}

// As RunInChild, as a user without root's right to read every file.
inline int RunAsPlainUser(const std::function<int()>& step) {
  return RunInChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 99;
    return step();
  });
}

}  // namespace kestrel::testing
