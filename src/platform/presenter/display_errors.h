// The display connection lost (the X server gone, the window killed from
// outside): Xlib calls its I/O error handler, which must not return, and
// would otherwise end the process with exit(1), the terminal left as it was.
// Ours ends the player through the emergency exit (terminal restored, no file
// half written) with a line saying why. A protocol error on a window that
// another client destroyed is a quit request, so that ends through the
// player's own shutdown.
#pragma once

namespace kestrel::platform {

// Installs the handlers (once; harmless when no X display is ever opened).
void InstallDisplayErrorHandlers();

// True once a request failed on a window another client destroyed: nothing
// more should be drawn to it, so the shutdown is not slowed by failing calls.
bool DisplayWindowGone();

}  // namespace kestrel::platform
