// The display connection lost (the X server gone, the window killed from
// outside): Xlib calls its I/O error handler, which must not return, and
// would otherwise end the process with exit(1), the terminal left as it was.
// Ours ends the player through the emergency exit with a line saying why.
// A protocol error on a window destroyed by another client is a quit request.
#pragma once

namespace kestrel::platform {

// Installs the handlers (once; harmless when no X display is ever opened).
void InstallDisplayErrorHandlers();

}  // namespace kestrel::platform
