// SDL opens a D-Bus connection at start-up whose reader keeps a buffer that
// libdbus never frees; it is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
