/*
 * Forks a child to do the work and collects its result through a pipe until end of file, the
 * deadline or the size limit. Whatever ends the reading, the parent closes its end of the pipe and
 * reaps the child, and it returns the bytes only after end of file and an exit status of 0.
 */
#include "platform/lookup/bounded_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrel::platform {

namespace {

// More than any answer of 99 tracks can need; a child that sends more is cut.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // write may take fewer bytes than asked, so the next round goes on from where it stopped.
    done += static_cast<std::size_t>(n);
  }
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  // Rounded up, so 0.4 ms left becomes 1 and poll does not report a timeout early. A passed
  // deadline gives 0, since a negative timeout would make poll wait forever.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::optional<std::string> RunInChild(const std::function<std::string()>& work,
                                      std::chrono::steady_clock::time_point deadline, std::string& why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = std::string("no pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    why = std::string("no child process: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    // libmusicbrainz5 prints its parser's complaints: the player says one
    // line itself.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDERR_FILENO);
    WriteAll(fds[1], work());
    _exit(0);  // no exit handlers: they belong to the player
  }
  // While the parent held a write end open, read would never report end of file.
  close(fds[1]);

  std::string bytes;
  bool ended = false;
  bool late = false;
  char buffer[4096];
  while (!ended) {
    pollfd wait{fds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      late = ready == 0;
      break;
    }
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Only n == 0 is a proper end; a read error or too many bytes leaves ended false, so the child
    // is killed below.
    if (n <= 0 || bytes.size() + static_cast<std::size_t>(n) > kMaxAnswerBytes) {
      ended = n == 0;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Must precede waitpid, which would otherwise block for as long as the child keeps running.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) {
    why = "no answer in time";
    return std::nullopt;
  }
  // A child that crashes also closes the pipe, so end of file alone does not prove a complete
  // answer.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "the lookup process failed";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace kestrel::platform
