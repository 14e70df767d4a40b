#include "platform/discs/cue_parse.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libcue.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kestrel::platform {
namespace {

// A parse takes microseconds; this only ends a child that hangs.
constexpr auto kParseTimeLimit = std::chrono::seconds(3);
constexpr std::size_t kMaxAnswerBytes = 1 << 20;
constexpr std::size_t kMaxComplaintBytes = 2048;

// The child's answer: flag, complaint, disc titles, tracks; numbers as 8
// little-endian bytes, texts as their length and bytes.
class Answer {
 public:
  void PutNumber(std::int64_t value) {
    for (int i = 0; i < 8; ++i)
      bytes_.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
  }
  void PutText(const std::string& text) {
    PutNumber(static_cast<std::int64_t>(text.size()));
    bytes_ += text;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class AnswerReader {
 public:
  explicit AnswerReader(const std::string& bytes) : bytes_(bytes) {}
  bool TakeNumber(std::int64_t& value) {
    if (bytes_.size() - at_ < 8) return false;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    at_ += 8;
    value = static_cast<std::int64_t>(v);
    return true;
  }
  bool TakeText(std::string& text) {
    std::int64_t size = 0;
    if (!TakeNumber(size) || size < 0 || static_cast<std::uint64_t>(size) > bytes_.size() - at_) return false;
    text = bytes_.substr(at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

std::string Encode(bool ok, const CueParsedSheet& sheet, const std::string& complaint) {
  Answer answer;
  answer.PutNumber(ok ? 1 : 0);
  answer.PutText(complaint.substr(0, kMaxComplaintBytes));
  answer.PutText(sheet.title);
  answer.PutText(sheet.performer);
  answer.PutNumber(static_cast<std::int64_t>(sheet.tracks.size()));
  for (const CueParsedTrack& t : sheet.tracks) {
    answer.PutText(t.file);
    answer.PutNumber(t.start);
    answer.PutNumber(t.index0);
    answer.PutNumber(t.zero_pre);
    answer.PutNumber(t.zero_post);
    answer.PutNumber(t.mode);
    answer.PutNumber(t.audio ? 1 : 0);
    answer.PutText(t.title);
    answer.PutText(t.performer);
  }
  return answer.bytes();
}

bool Decode(const std::string& bytes, CueParsedSheet& sheet, std::string& complaint) {
  AnswerReader reader(bytes);
  std::int64_t ok = 0, count = 0;
  if (!reader.TakeNumber(ok) || !reader.TakeText(complaint) || !reader.TakeText(sheet.title) ||
      !reader.TakeText(sheet.performer) || !reader.TakeNumber(count) || count < 0 || count > 1000) {
    complaint = "libcue gave no answer";
    sheet = {};
    return false;
  }
  sheet.tracks.assign(static_cast<std::size_t>(count), CueParsedTrack{});
  for (CueParsedTrack& t : sheet.tracks) {
    std::int64_t mode = 0, audio = 0;
    if (!reader.TakeText(t.file) || !reader.TakeNumber(t.start) || !reader.TakeNumber(t.index0) ||
        !reader.TakeNumber(t.zero_pre) || !reader.TakeNumber(t.zero_post) || !reader.TakeNumber(mode) ||
        !reader.TakeNumber(audio) || !reader.TakeText(t.title) || !reader.TakeText(t.performer)) {
      complaint = "libcue gave a broken answer";
      return false;
    }
    t.mode = static_cast<int>(mode);
    t.audio = audio != 0;
  }
  return ok == 1;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void RunChild(int answer_fd, const std::string& text) {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  // libcue prints with fprintf(stderr, ...): a fresh stream of our own, so no
  // lock another thread held at the fork can stop it, and nothing reaches
  // the console.
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
  char* noise = nullptr;
  std::size_t noise_size = 0;
  if (std::FILE* capture = ::open_memstream(&noise, &noise_size); capture != nullptr) stderr = capture;
  CueParsedSheet sheet;
  const bool ok = ParseCueSheetHere(text, sheet);
  std::fflush(stderr);
  std::string complaint = noise != nullptr ? std::string(noise, noise_size) : std::string();
  while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '\r')) complaint.pop_back();
  WriteAll(answer_fd, Encode(ok, sheet, complaint));
  ::_exit(0);  // no destructors, no leak check: everything here ends with the process
}

// Reads the child's answer until it closes the pipe or the time is up.
bool ReadAnswer(int fd, std::string& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kParseTimeLimit;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxAnswerBytes) return false;
  }
}

std::mutex parse_mutex;  // one child at a time is plenty

// libcue keeps this many bytes of a longer text, cut wherever that falls.
constexpr std::size_t kLibcueTextBytes = 1022;

// A multi-byte UTF-8 character that libcue's cut broke off at the end.
void DropBrokenLastCharacter(std::string& text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (needs > back) text.erase(text.size() - back);
    return;
  }
}

// libcdio exports a cdtext_get of its own, and with both libraries in the
// process a plain call reaches libcdio's, which crashes on libcue's data.
// libcue's own is looked up in libcue itself; null when it cannot be had.
using CueTextGetter = const char* (*)(enum Pti, const Cdtext*);
CueTextGetter LibcueTextGetter() {
  static const CueTextGetter getter = []() -> CueTextGetter {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&cue_parse_string), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    void* libcue = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);  // kept for the process
    return libcue != nullptr ? reinterpret_cast<CueTextGetter>(::dlsym(libcue, "cdtext_get")) : nullptr;
  }();
  return getter;
}

// libcue gives NULL for a field the sheet does not set. A text it cut ends
// before a character, not inside one.
std::string CdText(const Cdtext* text, Pti field) {
  const CueTextGetter get = LibcueTextGetter();
  const char* value = text != nullptr && get != nullptr ? get(field, text) : nullptr;
  std::string out = value != nullptr ? value : "";
  if (out.size() >= kLibcueTextBytes) DropBrokenLastCharacter(out);
  return out;
}

}  // namespace

bool ParseCueSheetHere(const std::string& text, CueParsedSheet& sheet) {
  sheet = {};
  Cd* cd = cue_parse_string(text.c_str());
  if (cd == nullptr) return false;
  sheet.title = CdText(cd_get_cdtext(cd), PTI_TITLE);
  sheet.performer = CdText(cd_get_cdtext(cd), PTI_PERFORMER);
  const int count = cd_get_ntrack(cd);
  for (int i = 1; i <= count; ++i) {
    const Track* track = cd_get_track(cd, i);
    if (track == nullptr) break;
    CueParsedTrack t;
    const char* name = track_get_filename(track);
    t.file = name != nullptr ? name : "";
    t.start = track_get_start(track);
    t.index0 = track_get_index(track, 0);
    t.zero_pre = track_get_zero_pre(track);
    t.zero_post = track_get_zero_post(track);
    t.mode = track_get_mode(track);
    t.audio = track_get_mode(track) == MODE_AUDIO;
    t.title = CdText(track_get_cdtext(track), PTI_TITLE);
    t.performer = CdText(track_get_cdtext(track), PTI_PERFORMER);
    sheet.tracks.push_back(std::move(t));
  }
  cd_delete(cd);
  return true;
}

bool ParseCueSheet(const std::string& text, CueParsedSheet& sheet, std::string& complaint) {
  std::lock_guard lock(parse_mutex);
  sheet = {};
  complaint.clear();
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    complaint = std::string("cannot start the cue sheet reader: ") + std::strerror(errno);
    return false;
  }
  LibcueTextGetter();  // the loader is not safe to use in a child of threads
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    RunChild(pipe_fds[1], text);
  }
  ::close(pipe_fds[1]);
  if (child < 0) {
    ::close(pipe_fds[0]);
    complaint = std::string("cannot start the cue sheet reader: ") + std::strerror(errno);
    return false;
  }
  std::string bytes;
  const bool answered = ReadAnswer(pipe_fds[0], bytes);
  ::close(pipe_fds[0]);
  if (!answered) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!answered) {
    complaint = "libcue did not finish reading it in time";
    return false;
  }
  if (WIFSIGNALED(status)) {
    complaint = std::string("libcue crashed on it (") + strsignal(WTERMSIG(status)) + ")";
    return false;
  }
  return Decode(bytes, sheet, complaint);
}

}  // namespace kestrel::platform
