#include "platform/runtime/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "runtime/file_fixture.h"

namespace kestrel::platform {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

std::vector<std::string> ReadAllLines(const std::string& path) {
  TextFile f;
  f.Assign(path);
  EXPECT_EQ(f.Reset(), 0);
  std::vector<std::string> lines;
  std::string line;
  while (!f.Eof()) {
    EXPECT_EQ(f.ReadLine(line), 0);
    lines.push_back(line);
  }
  EXPECT_EQ(f.Close(), 0);
  return lines;
}

TEST(TextFile, WritesCrLfAndAppendsAtTheEnd) {
  TempFolder dir;
  TextFile f;
  f.Assign(dir / "a.txt");
  ASSERT_EQ(f.Rewrite(), 0);
  EXPECT_EQ(f.WriteLine("one"), 0);
  EXPECT_EQ(f.Write("tw"), 0);
  EXPECT_EQ(f.WriteLine("o"), 0);
  EXPECT_EQ(f.Close(), 0);
  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.WriteLine(""), 0);
  EXPECT_EQ(f.WriteLine("\xE9t\xE9"), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "one\r\ntwo\r\n\r\n\xE9t\xE9\r\n");
}

TEST(TextFile, ReadsLinesUpToLfAndCutsLongOnes) {
  TempFolder dir;
  const std::string long_line(300, 'x');
  const std::string exactly_255(255, 'y');
  WriteBytes(dir / "in.txt", "crlf\r\nlf only\n\r\n" + long_line + "\r\n" + exactly_255 + "\r\nafter\r\nno end");
  const std::vector<std::string> expected = {"crlf",      "lf only", "",      std::string(255, 'x'),
                                             exactly_255, "after",   "no end"};
  EXPECT_EQ(ReadAllLines(dir / "in.txt"), expected);
}

TEST(TextFile, ReadingAtTheEndGivesAnEmptyLine) {
  TempFolder dir;
  WriteBytes(dir / "one.txt", "only\r\n");
  TextFile f;
  f.Assign(dir / "one.txt");
  ASSERT_EQ(f.Reset(), 0);
  std::string line;
  EXPECT_EQ(f.ReadLine(line), 0);
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line, "");
}

TEST(TextFile, ReportsDosErrorNumbers) {
  TempFolder dir;
  std::filesystem::create_directory(dir.path() / "folder");
  WriteBytes(dir / "plain", "x");
  TextFile f;

  f.Assign(dir / "missing.txt");
  EXPECT_EQ(f.Reset(), dos_error::kFileNotFound);
  EXPECT_EQ(f.Append(), dos_error::kFileNotFound);  // DOS appends only to a file that exists
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
  f.Assign(dir / "no/such/folder/x.txt");
  EXPECT_EQ(f.Reset(), dos_error::kPathNotFound);
  EXPECT_EQ(f.Rewrite(), dos_error::kPathNotFound);
  f.Assign(dir / "plain/x.txt");  // a file where a folder should be
  EXPECT_EQ(f.Rewrite(), dos_error::kPathNotFound);
  f.Assign(dir / "folder");
  EXPECT_EQ(f.Reset(), dos_error::kAccessDenied);
  EXPECT_EQ(f.Rewrite(), dos_error::kAccessDenied);
  EXPECT_EQ(f.Append(), dos_error::kAccessDenied);
  EXPECT_EQ(f.Close(), dos_error::kFileNotOpen);

  std::string line;
  EXPECT_EQ(f.ReadLine(line), dos_error::kFileNotOpen);
  EXPECT_EQ(f.WriteLine("x"), dos_error::kFileNotOpen);
  f.Assign(dir / "plain");
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_EQ(f.WriteLine("x"), dos_error::kFileNotOpen);  // open for reading only
  EXPECT_EQ(f.Close(), 0);
}

TEST(TextFile, EraseAndRenameNeverReplaceOrLoseAFile) {
  TempFolder dir;
  WriteBytes(dir / "a", "A");
  WriteBytes(dir / "b", "B");
  std::filesystem::create_directory(dir.path() / "folder");

  EXPECT_EQ(EraseFile(dir / "missing"), dos_error::kFileNotFound);
  EXPECT_EQ(EraseFile(dir / "folder"), dos_error::kAccessDenied);
  EXPECT_EQ(RenameFile(dir / "a", dir / "b"), dos_error::kAccessDenied);
  EXPECT_EQ(RenameFile(dir / "a", dir / "folder"), dos_error::kAccessDenied);
  EXPECT_EQ(RenameFile(dir / "missing", dir / "c"), dos_error::kFileNotFound);
  EXPECT_EQ(ReadBytes(dir / "a"), "A");
  EXPECT_EQ(ReadBytes(dir / "b"), "B");

  EXPECT_EQ(RenameFile(dir / "a", dir / "c"), 0);
  EXPECT_EQ(ReadBytes(dir / "c"), "A");
  EXPECT_EQ(EraseFile(dir / "c"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

TEST(TextFile, MovingHandsOverTheOpenFile) {
  TempFolder dir;
  WriteBytes(dir / "m.txt", "first\r\nsecond\r\n");
  TextFile a;
  a.Assign(dir / "m.txt");
  ASSERT_EQ(a.Reset(), 0);
  std::string line;
  ASSERT_EQ(a.ReadLine(line), 0);
  TextFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  ASSERT_EQ(b.ReadLine(line), 0);
  EXPECT_EQ(line, "second");
  TextFile c;
  c.Assign(dir / "m.txt");
  ASSERT_EQ(c.Reset(), 0);
  c = std::move(b);  // the file c had open is closed, b's goes on
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.Close(), 0);
}

TEST(TextFile, AWriteBeyondTheFileSizeLimitIsDiskWriteError) {
  TempFolder dir;
  const std::string path = dir / "big.txt";
  const int status = testing::RunWithFileSizeLimit(1000, [&] {
    TextFile f;
    f.Assign(path);
    if (f.Rewrite() != 0) return 1;
    const std::string line(100, 'z');
    int rc = 0;
    for (int i = 0; i < 100 && rc == 0; ++i) rc = f.WriteLine(line);
    // Buffered data may fail only when it is flushed at the close.
    const int close_rc = f.Close();
    return rc != 0 ? rc : close_rc;
  });
  EXPECT_EQ(status, dos_error::kDiskWrite);
}

}  // namespace
}  // namespace kestrel::platform
