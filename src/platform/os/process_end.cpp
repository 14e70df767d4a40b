/*
 * Holds what an ending needs in atomics and one static path buffer that a signal handler can use.
 * A quit request sets a flag, then writes to the registered descriptor to wake a sleeping wait;
 * the flag stays set until it is cleared. The emergency exit acts on what normal code noted
 * beforehand: whether the terminal needs restoring and which temporary file to unlink. The
 * shutdown limit stays at its default until ReadShutdownLimit has run.
 */
#include "platform/os/process_end.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kestrel::platform {
namespace {

// Only lock-free atomics and a fixed buffer: a signal handler reads them.
std::atomic<bool> quit_requested{false};
std::atomic<bool> failed_end{false};
std::atomic<bool> terminal_needs_restore{false};
std::atomic<bool> temporary_pending{false};
std::atomic<int> quit_wake_fd{-1};
constexpr unsigned kDefaultShutdownLimitSeconds = 2;
std::atomic<unsigned> shutdown_limit_seconds{kDefaultShutdownLimitSeconds};
char temporary_path[PATH_MAX];
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Continues after a short write but gives up at the first error, so a closed terminal cannot keep
// the exit looping.
void WriteAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void RequestQuitFromOutside() {
  quit_requested.store(true);
  // The flag first: whoever the write wakes finds it set.
  if (const int fd = quit_wake_fd.load(); fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
  }
}
void SetQuitWakeDescriptor(int fd) { quit_wake_fd.store(fd); }

void ReadShutdownLimit() {
  unsigned seconds = kDefaultShutdownLimitSeconds;
  if (const char* text = std::getenv("KESTREL_SHUTDOWN_LIMIT")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Takes a whole decimal number only: "90" gives 90, while "90s", an empty text, "0" and "3601"
    // keep the default of 2.
    if (end != text && *end == '\0' && value >= 1 && value <= 3600) seconds = static_cast<unsigned>(value);
  }
  shutdown_limit_seconds.store(seconds);
}
unsigned ShutdownLimitSeconds() { return shutdown_limit_seconds.load(); }
bool QuitRequestedFromOutside() { return quit_requested.load(); }
void ClearQuitRequest() { quit_requested.store(false); }

void RequestFailedEnd() {
  // Set before the quit request, so whoever that wakes already sees the failure. ClearQuitRequest
  // leaves this flag set.
  failed_end.store(true);
  RequestQuitFromOutside();
}
bool FailedEndRequested() { return failed_end.load(); }

void NoteTerminalNeedsRestore(bool needed) { terminal_needs_restore.store(needed); }

void NotePendingTemporaryFile(const char* path) {
  // Disarmed while the buffer changes, so an emergency exit starting during the copy does not
  // unlink a half-written path. A path too long for the buffer stays unnoted.
  temporary_pending.store(false);
  if (path == nullptr || std::strlen(path) >= sizeof temporary_path) return;
  std::strcpy(temporary_path, path);
  temporary_pending.store(true);
}

// Ends through _exit, which runs no atexit handlers and flushes no stdio buffers, as a signal
// handler requires.
void EmergencyExit(int code, const char* message) {
  if (terminal_needs_restore.load()) WriteAll(STDOUT_FILENO, "\x1b[0m\x1b[?25h\r\n");
  // The file the user keeps is untouched until the rename; only the
  // temporary copy can be half written.
  if (temporary_pending.load()) ::unlink(temporary_path);
  if (message != nullptr) WriteAll(STDERR_FILENO, message);
  ::_exit(code);
}

}  // namespace kestrel::platform
