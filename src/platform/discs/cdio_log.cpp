/*
 * Replaces libcdio's log handler with one that keeps the latest message of warning level or above,
 * so that code whose libcdio call failed can fetch the reason. The handler and the fetch share a
 * per-thread string, which needs no lock but must be read on the thread that made the call.
 */
#include "platform/discs/cdio_log.h"

#include <cdio/logging.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kestrel::platform {
namespace {

thread_local std::string last_message;

const char* LevelName(cdio_log_level_t level) {
  switch (level) {
    case CDIO_LOG_DEBUG:
      return "debug";
    case CDIO_LOG_INFO:
      return "info";
    case CDIO_LOG_WARN:
      return "warning";
    case CDIO_LOG_ERROR:
      return "error";
    case CDIO_LOG_ASSERT:
      return "assert";
  }
  return "?";
}

// Never exits or aborts: a bad image must not end the player.
void Handler(cdio_log_level_t level, const char message[]) {
  if (message == nullptr) return;
  if (level >= CDIO_LOG_WARN) {
    last_message = message;
    // Trailing line ends and spaces go, so the text fits inside a longer message: "read error\n"
    // is kept as "read error".
    while (!last_message.empty() && (last_message.back() == '\n' || last_message.back() == ' ')) {
      last_message.pop_back();
    }
  }
  if (std::getenv("KESTREL_DEBUG") != nullptr) {
    std::fprintf(stderr, "kestrel: libcdio %s: %s%s", LevelName(level), message,
                 (*message != '\0' && message[std::strlen(message) - 1] == '\n') ? "" : "\n");
  }
}

}  // namespace

void InstallCdioLogHandler() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(Handler); });
}

std::string TakeLastCdioMessage() {
  std::string message;
  message.swap(last_message);
  return message;
}

}  // namespace kestrel::platform
