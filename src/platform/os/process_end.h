// How the process ends when told to from outside. A quit request that any
// thread or signal handler may raise (the presenter turns it into the
// program's own shutdown), and the emergency exit for when that shutdown
// cannot run or takes too long: the terminal is put right, a half-written
// temporary file is removed, and the process ends at once. Everything here
// is async-signal-safe except where said.
#pragma once

namespace kestrel::platform {

void RequestQuitFromOutside();
// A descriptor that a quit request writes to (an eventfd), so that a wait
// polling it wakes at once; -1 stops it.
void SetQuitWakeDescriptor(int fd);
bool QuitRequestedFromOutside();
// How long a shutdown started from outside (a signal, the window's close
// button, a lost display) may run before the process is ended at once: 2 s,
// or KESTREL_SHUTDOWN_LIMIT seconds (1 to 3600), which a loaded test machine
// sets. Read once by ReadShutdownLimit; the getter is async-signal-safe.
void ReadShutdownLimit();
unsigned ShutdownLimitSeconds();
// Clears the request (a new host, a test).
void ClearQuitRequest();

// Something the user asked for could not be done whole (a recording cut
// short): the player ends, and its exit code is not 0.
void RequestFailedEnd();
bool FailedEndRequested();

// The terminal needs its cursor shown and its colours reset should the
// process end abruptly. Called by the runtime as it changes them.
void NoteTerminalNeedsRestore(bool needed);

// The temporary file a save is writing, removed by an emergency exit; null
// when none. The text is copied. Not async-signal-safe (called by saves).
void NotePendingTemporaryFile(const char* path);

// Writes the terminal restore if needed, removes the pending temporary file,
// writes `message` (may be null) to stderr and ends the process with `code`.
[[noreturn]] void EmergencyExit(int code, const char* message);

}  // namespace kestrel::platform
