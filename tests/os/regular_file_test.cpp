/*
 * Checks that opening and reading by path accept plain files, directly or through a link, and turn
 * away everything else with a message. The first test opens one path of each kind and looks at the
 * descriptor, the error text and the cause; the second reads whole files against a size limit.
 * Both work in a temporary folder.
 */
#include "platform/os/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_folder.h"

namespace kestrel::platform {
namespace {

using testing_support::TempFolder;
using testing_support::WriteBytes;

// A FIFO with no writer would block a plain open for good; this one must return at once.
TEST(RegularFile, OpensOnlyRegularFilesAndNeverBlocks) {
  TempFolder dir;
  WriteBytes(dir / "plain", "abc");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "plain", dir / "link");
  // Each pair is a path and a part of the expected error; an empty second string means the open
  // must succeed.
  const std::string cases[][2] = {
      {dir / "plain", ""},
      {dir / "link", ""},
      {dir / "fifo", "is a FIFO, not a regular file"},
      {dir / "folder", "is a folder, not a regular file"},
      {"/dev/zero", "is a device, not a regular file"},
      {dir / "missing", "No such file or directory"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    std::string error;
    int cause = 0;
    FileDescriptor fd = OpenRegularFile(path, O_RDONLY, error, &cause);
    if (expected.empty()) {
      ASSERT_TRUE(fd.valid()) << error;
      // Later reads on the descriptor must behave as on a plainly opened file, so O_NONBLOCK may
      // not remain set.
      EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
    } else {
      EXPECT_FALSE(fd.valid());
      EXPECT_NE(error.find(expected), std::string::npos) << error;
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_NE(cause, 0);
    }
  }
}

TEST(RegularFile, ReadsAWholeFileUpToItsLimit) {
  TempFolder dir;
  WriteBytes(dir / "f", std::string(100, 'x'));
  std::string content;
  std::string error;
  ASSERT_TRUE(ReadRegularFile(dir / "f", 100, content, error)) << error;
  EXPECT_EQ(content, std::string(100, 'x'));
  // The limit is inclusive: 100 bytes pass at 100 and fail at 99.
  EXPECT_FALSE(ReadRegularFile(dir / "f", 99, content, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_FALSE(ReadRegularFile("/dev/zero", 1 << 20, content, error));
}

}  // namespace
}  // namespace kestrel::platform
