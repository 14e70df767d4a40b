// The lock that players sharing a folder take around their saves: what it
// refuses, the one line a waiting player says, and the lock file an ended
// player leaves behind (none, unless another player holds it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/kept_file.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, so lock files of different tests or parallel runs cannot
// meet, and removes it with its contents when the test ends, also after a failed ASSERT.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "kstp-lock-XXXXXX").string();
    // mkdtemp replaces the X's inside templ's own buffer and returns a pointer into it, so templ
    // must be writable, and path_ takes its copy before templ goes away.
    path_ = ::mkdtemp(templ.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binding is what creates the socket's entry in the folder. Closing the descriptor does not remove
// that entry, so the path stays occupied by something that open() refuses.
void MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short, and the zeroed struct supplies the terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ::close(fd);
}

TEST(KeptFilesLock, ALockFileThatCannotBeOpenedOrLockedPermitsNoWriting) {
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
    bool held;
  };
  // The folder counts as held because a directory, too, can be opened for reading and locked with
  // flock. The last link points at a path whose parent does not exist, so creating the file
  // through it fails.
  const Case cases[] = {
      {"a plain lock file", [](const fs::path&) {}, true},
      {"a folder in its place", [](const fs::path& p) { fs::create_directory(p); }, true},
      {"a socket in its place", [](const fs::path& p) { MakeSocket(p); }, false},
      {"a FIFO in its place", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false},
      {"a link into a missing folder", [](const fs::path& p) { fs::create_symlink("missing/kstp.LCK", p); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const fs::path lock_path = dir / "kstp.LCK";
    c.make(lock_path);
    const KeptFilesLock lock(lock_path.string());
    EXPECT_EQ(lock.held(), c.held);
    // In these cases permission to write goes with the lock. The read-only folder in the next test
    // is where the two part.
    EXPECT_EQ(lock.permits_writing(), c.held);
    if (c.held) {
      EXPECT_EQ(lock.refusal(), "");
    } else {
      EXPECT_NE(lock.refusal().find(lock_path.string()), std::string::npos) << lock.refusal();
    }
  }
}

TEST(KeptFilesLock, AFolderThatTakesNoNewFileLeavesWritingToFailOnItsOwn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  TempFolder dir;
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms(0555));
  // The lock file does not exist yet, so taking the lock needs a new entry, which mode 0555
  // denies. Saves are still permitted, since a write there reports its own failure.
  const KeptFilesLock lock((dir / "ro/kstp.LCK").string());
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(lock.permits_writing());
  fs::permissions(dir / "ro", fs::perms(0755));
}

// Another process holds the lock; the waiting one says so once, and takes
// the lock when it is let go.
TEST(KeptFilesLock, AWaitingPlayerSaysSoAfterASecondAndGoesOnWhenLetGo) {
  TempFolder dir;
  const fs::path lock_path = dir / "kstp.LCK";
  const fs::path said = dir / "stderr.txt";
  const int holder = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // Taken before the fork, so the measured time covers the child's whole wait.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  // The child leaves through _exit, so it runs neither the TempFolder destructor, which would
  // delete the folder under the parent, nor the rest of the tests.
  if (child == 0) {
    ::close(holder);  // the lock is the parent's alone
    // Standard error must point at the file before the lock is built, because the constructor is
    // what waits and speaks.
    const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    const KeptFilesLock lock(lock_path.string());
    ::_exit(lock.held() ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  const auto limit = std::chrono::minutes(2);
  // Waits for the newline rather than for any text, so a half-written line does not end the loop.
  // The limit keeps a silent child from hanging the test.
  while (ReadText(said).find('\n') == std::string::npos && std::chrono::steady_clock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "said before a second";
  ::close(holder);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was not taken when let go";
  // Compares the whole file, so a line said twice fails as well.
  EXPECT_EQ(ReadText(said), "kstp: another player is using " + lock_path.string() + "; waiting for it\n");
}

TEST(KeptFilesLock, AnEndedPlayerRemovesTheLockFileUnlessAnotherHoldsIt) {
  TempFolder dir;
  const fs::path lock_path = dir / "kstp.LCK";
  {
    const KeptFilesLock lock(lock_path.string());
    ASSERT_TRUE(lock.held());
    // Held by another open file, here this player's own earlier lock.
    RemoveIdleLockFile(lock_path.string());
    EXPECT_TRUE(fs::exists(lock_path));
  }
  // The lock went out of scope at the brace above, so the file is now idle and goes.
  RemoveIdleLockFile(lock_path.string());
  EXPECT_FALSE(fs::exists(lock_path));

  // Not a lock file of ours: kept.
  std::ofstream(lock_path) << "the user's";
  // The idle file removed above was empty; this one has content, which is enough to keep it.
  RemoveIdleLockFile(lock_path.string());
  EXPECT_TRUE(fs::exists(lock_path));
  fs::remove(lock_path);
  fs::create_directory(lock_path);
  RemoveIdleLockFile(lock_path.string());
  EXPECT_TRUE(fs::is_directory(lock_path));
}

}  // namespace
}  // namespace kestrel::platform
