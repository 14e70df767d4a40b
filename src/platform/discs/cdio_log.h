// Our handler for libcdio's log. libcdio's own handler ends the process on an
// error-level message, so ours must be in place before any libcdio call:
// every function here that talks to libcdio calls InstallCdioLogHandler()
// first. Messages go to stderr only when KESTREL_DEBUG is set.
#pragma once

#include <string>

namespace kestrel::platform {

// Idempotent and cheap after the first call.
void InstallCdioLogHandler();

// The last warning- or error-level message libcdio logged on this thread, ""
// when there was none; cleared by the call. Lets an open failure say why.
std::string TakeLastCdioMessage();

}  // namespace kestrel::platform
