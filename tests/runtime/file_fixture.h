// Small helpers for tests on real files: the shared temporary folder and
// whole-file reads and writes, and running a step in a child process under a
// file size limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/temp_folder.h"

namespace kestrel::testing {

using testing_support::ReadBytes;
using testing_support::TempFolder;
using testing_support::WriteBytes;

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
