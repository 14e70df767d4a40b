// libpulse keeps blocks past SDL's closing of the audio subsystem (the
// tests that play through a private sound server); they are the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\nleak:libdbus-1.so\n"; }
