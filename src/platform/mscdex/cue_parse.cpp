#include "platform/mscdex/cue_parse.h"

#include <libcue.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace kestrel::platform {
namespace {

// Points file descriptor 2 at a temporary file until Finish(). The parse
// takes microseconds; a message another thread writes in that window ends up
// in the complaint instead of on the console.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    capture_ = std::tmpfile();
    if (capture_ == nullptr) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(::fileno(capture_), STDERR_FILENO) < 0) Restore();
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() {
    Restore();
    if (capture_ != nullptr) std::fclose(capture_);
  }

  // Ends the capture and returns what was written meanwhile.
  std::string Finish() {
    std::fflush(stderr);
    Restore();
    std::string text;
    if (capture_ == nullptr) return text;
    std::rewind(capture_);
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture_)) > 0 && text.size() < 4096) text.append(buffer, n);
    return text;
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }

  std::FILE* capture_ = nullptr;
  int saved_ = -1;
};

std::mutex parse_mutex;  // libcue's parser keeps global state

}  // namespace

void CueCdDeleter::operator()(Cd* cd) const { cd_delete(cd); }

CueCd ParseCueSheet(const std::string& text, std::string& complaint) {
  std::lock_guard lock(parse_mutex);
  StderrCapture capture;
  CueCd cd(cue_parse_string(text.c_str()));
  complaint = capture.Finish();
  while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '\r')) complaint.pop_back();
  return cd;
}

}  // namespace kestrel::platform

#if defined(__SANITIZE_ADDRESS__)
// libcue 2.2.1 leaks its half-built sheet on every syntax error; that is
// libcue's, not ours, and must not fail the sanitizer build.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcue.so\n"; }
#endif
