/*
 * Tests line-based text files that report DOS error numbers, along with the erase, rename, backup
 * and restore functions, all on real files. A TextFile is assigned a name, opened by Reset,
 * Rewrite or Append, and closed. Written text goes to a temporary file that takes the real one's
 * place at Close, so much of the file checks what is on disk before, after and without that call.
 * Steps that need a file size limit run in a child process and hand back their result as its exit
 * status.
 */
#include "platform/runtime/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "runtime/file_fixture.h"

namespace kestrel::platform {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Tests Eof before each read, since a read at the end succeeds with an empty line and would never
// stop the loop.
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
  // The name stays assigned after Close, so the same file can be opened again without another
  // Assign.
  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.WriteLine(""), 0);
  // Bytes above 127 must reach the file unchanged, with no conversion to UTF-8.
  EXPECT_EQ(f.WriteLine("\xE9t\xE9"), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "one\r\ntwo\r\n\r\n\xE9t\xE9\r\n");
}

TEST(TextFile, ReadsLinesUpToLfAndCutsLongOnes) {
  TempFolder dir;
  const std::string long_line(300, 'x');
  const std::string exactly_255(255, 'y');
  WriteBytes(dir / "in.txt", "crlf\r\nlf only\n\r\n" + long_line + "\r\n" + exactly_255 + "\r\nafter\r\nno end");
  // A line keeps its first 255 characters, and the other 45 of the 300 are dropped, not returned
  // as a line of their own. A line of exactly 255 must not leave an empty one behind when its line
  // end is read.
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
  // The final CR LF ends the last line and does not start another, so the end is reached right
  // after it.
  EXPECT_TRUE(f.Eof());
  // The string still holds "only" from the first read, so this read has to clear it as well as
  // succeed.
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
  // None of the failed opens above may leave the file open.
  EXPECT_EQ(f.Close(), dos_error::kFileNotOpen);

  std::string line;
  EXPECT_EQ(f.ReadLine(line), dos_error::kFileNotOpen);
  EXPECT_EQ(f.WriteLine("x"), dos_error::kFileNotOpen);
  // The same object must be usable again after failed opens.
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
  // A plain POSIX rename would silently replace b, so an existing target has to be refused, be it
  // a file or a folder.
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
  // The read position moves along with the file, including what is already buffered, so b goes on
  // with the second line.
  TextFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  ASSERT_EQ(b.ReadLine(line), 0);
  EXPECT_EQ(line, "second");
  TextFile c;
  c.Assign(dir / "m.txt");
  ASSERT_EQ(c.Reset(), 0);
  c = std::move(b);  // the file c had open is closed, b's goes on
  // Had c kept its own file it would not be at the end, as nothing was read from it. The file
  // taken from b has both lines behind it.
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.Close(), 0);
}

TEST(TextFile, AWriteBeyondTheFileSizeLimitIsDiskWriteError) {
  TempFolder dir;
  const std::string path = dir / "big.txt";
  // The size limit holds for a whole process, hence the child. Test assertions made there would
  // not reach the parent, so the step returns numbers: 1 for a failed Rewrite, otherwise the DOS
  // error.
  const int status = testing::RunWithFileSizeLimit(1000, [&] {
    TextFile f;
    f.Assign(path);
    if (f.Rewrite() != 0) return 1;
    const std::string line(100, 'z');
    int rc = 0;
    // A line takes 102 bytes with its CR LF, so 100 of them are 10200 bytes, far over the limit of
    // 1000. The loop stops at the first error to keep that code.
    for (int i = 0; i < 100 && rc == 0; ++i) rc = f.WriteLine(line);
    // Buffered data may fail only when it is flushed at the close.
    const int close_rc = f.Close();
    return rc != 0 ? rc : close_rc;
  });
  EXPECT_EQ(status, dos_error::kDiskWrite);
}

}  // namespace
}  // namespace kestrel::platform

namespace kestrel::platform {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Needs a name other than ReadAllLines, because the two unnamed namespaces in this source file are
// one and the same.
std::vector<std::string> LinesOf(const std::string& path) {
  TextFile f;
  f.Assign(path);
  EXPECT_EQ(f.Reset(), 0);
  std::vector<std::string> lines;
  std::string line;
  while (!f.Eof()) {
    EXPECT_EQ(f.ReadLine(line), 0);
    lines.push_back(line);
  }
  f.Close();
  return lines;
}

// Looks at the folder itself and not below it, so callers must pass the folder where the written
// file really lies.
bool HasTemporaryFile(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

TEST(TextFileLines, CrLfLfAndALoneCrEachEndALine) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF is one line end but LF CR is two. In the second case the bytes split into CR, CR LF, LF
  // and CR, which gives four empty lines. A CR as the very last byte ends its line without
  // starting another. An overlong line is cut at 255 characters and skipped up to the lone CR, so
  // "next" is still found.
  const Case cases[] = {
      {"a\rb\r\nc\nd\r", {"a", "b", "c", "d"}},
      {"\r\r\n\n\r", {"", "", "", ""}},
      {"mac\rfile\rno end", {"mac", "file", "no end"}},
      {"lf then cr\n\rx", {"lf then cr", "", "x"}},
      {std::string(300, 'x') + "\rnext", {std::string(255, 'x'), "next"}},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    WriteBytes(dir / "in.txt", c.bytes);
    EXPECT_EQ(LinesOf(dir / "in.txt"), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TextFileReplacement, TheFileChangesOnlyAtCloseAndAFileNeverClosedStaysAsItWas) {
  TempFolder dir;
  const std::string path = dir / "kept.txt";
  WriteBytes(path, "old\r\n");
  {
    TextFile f;
    f.Assign(path);
    ASSERT_EQ(f.Rewrite(), 0);
    EXPECT_EQ(f.WriteLine("new"), 0);
    EXPECT_EQ(ReadBytes(path), "old\r\n") << "the file keeps its content while the new one is written";
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    // Append follows the same rule as Rewrite: the line is added to the new content, and the file
    // on disk stays as it is until Close.
    ASSERT_EQ(f.Append(), 0);
    EXPECT_EQ(f.WriteLine("more"), 0);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(ReadBytes(path), "new\r\nmore\r\n");
    ASSERT_EQ(f.Append(), 0);
    EXPECT_EQ(f.WriteLine("dropped"), 0);
  }  // never closed: a program that stops halfway
  EXPECT_EQ(ReadBytes(path), "new\r\nmore\r\n");
  // Leaving the scope must throw away the temporary file as well as the unsaved line.
  EXPECT_FALSE(HasTemporaryFile(dir.path()));
}

TEST(TextFileReplacement, AFullDiskLeavesTheOldFileWhole) {
  TempFolder dir;
  const std::string path = dir / "kept.txt";
  const std::string before = std::string(3000, 'k') + "\r\n";
  WriteBytes(path, before);
  // The old content alone is 3002 bytes, more than the limit of 1024, so the new copy cannot be
  // completed. Append is still expected to succeed here, and the error has to come out of Close,
  // the one result that is passed on.
  const int code = testing::RunWithFileSizeLimit(1024, [&] {
    TextFile f;
    f.Assign(path);
    if (f.Append() != 0) return 1;
    f.WriteLine("x");
    return f.Close();
  });
  EXPECT_EQ(code, dos_error::kDiskWrite);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_FALSE(HasTemporaryFile(dir.path()));
}

TEST(TextFileReplacement, ALinkStaysALinkAndTheFileKeepsItsPermissions) {
  TempFolder dir;
  fs::create_directory(dir.path() / "elsewhere");
  const std::string target = dir / "elsewhere/real.txt";
  const std::string link = dir / "link.txt";
  WriteBytes(target, "old\r\n");
  // The link is relative, so its target must be looked up from the link's folder and not from the
  // working folder.
  fs::create_symlink("elsewhere/real.txt", link);
  // Mode 0444 shows that a read-only file can be rewritten, since putting a new file in its place
  // needs rights on the folder and not on the file. The new file must then be given the old one's
  // mode.
  for (const fs::perms mode : {fs::perms(0640), fs::perms(0444)}) {
    fs::permissions(target, mode);
    TextFile f;
    f.Assign(link);
    ASSERT_EQ(f.Rewrite(), 0);
    EXPECT_EQ(f.WriteLine("new"), 0);
    ASSERT_EQ(f.Close(), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(fs::status(target).permissions(), mode);
    // Checked in the target's folder, because the new file has to be put in place there and not
    // next to the link.
    EXPECT_FALSE(HasTemporaryFile(dir.path() / "elsewhere"));
  }
}

TEST(TextFileReplacement, FifosAndDevicesAreRefusedWithoutWaitingAndKeepTheirNature) {
  TempFolder dir;
  const std::string fifo = dir / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string device = dir / "zero.txt";
  // Reached through a link, so the device has to be recognized behind it. Replacing the name at
  // Close would turn the link into a plain file.
  fs::create_symlink("/dev/zero", device);
  for (const std::string& path : {fifo, device}) {
    TextFile f;
    f.Assign(path);
    // A blocking open of the FIFO would never return: the test would hang.
    EXPECT_EQ(f.Reset(), dos_error::kAccessDenied) << path;
    EXPECT_EQ(f.Append(), dos_error::kAccessDenied) << path;
    EXPECT_EQ(f.Rewrite(), dos_error::kAccessDenied) << path;
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(device));
  WriteBytes(dir / "plain.txt", "x");
  // Both sides are checked: a FIFO can be neither the source of a backup nor the place for one.
  EXPECT_EQ(KeepBackupCopy(fifo, dir / "copy.txt"), dos_error::kAccessDenied);
  EXPECT_EQ(KeepBackupCopy(dir / "plain.txt", fifo), dos_error::kAccessDenied);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(TextFileBackup, TheBackupIsAWholeCopyThatLaterChangesDoNotTouch) {
  TempFolder dir;
  WriteBytes(dir / "a.INI", "first\r\n");
  WriteBytes(dir / "a.IBK", "older\r\n");
  ASSERT_EQ(KeepBackupCopy(dir / "a.INI", dir / "a.IBK"), 0);
  EXPECT_EQ(ReadBytes(dir / "a.IBK"), "first\r\n");
  // Close puts a new file under the name a.INI, which is why a backup made from the old one keeps
  // its content.
  TextFile f;
  f.Assign(dir / "a.INI");
  ASSERT_EQ(f.Append(), 0);
  f.WriteLine("second");
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(ReadBytes(dir / "a.IBK"), "first\r\n");
  // Twice in a row (the two names are one file in between): still whole, nothing left over.
  ASSERT_EQ(KeepBackupCopy(dir / "a.INI", dir / "a.IBK"), 0);
  ASSERT_EQ(KeepBackupCopy(dir / "a.INI", dir / "a.IBK"), 0);
  EXPECT_EQ(ReadBytes(dir / "a.IBK"), "first\r\nsecond\r\n");
  EXPECT_FALSE(HasTemporaryFile(dir.path()));
  // With no source to copy, the existing backup must survive the call.
  EXPECT_EQ(KeepBackupCopy(dir / "missing", dir / "a.IBK"), dos_error::kFileNotFound);
  EXPECT_EQ(ReadBytes(dir / "a.IBK"), "first\r\nsecond\r\n");
}

TEST(TextFileBackup, AnEmptyOrCutShortFileIsRestoredFromAWholeBackupAndAMissingOneIsNot) {
  struct Case {
    const char* what;
    // No value means the file is not created at all, while an empty string creates an empty one.
    // The two lead to different results.
    std::optional<std::string> file, backup;
    LostFile lost;
  };
  // A file counts as cut short when it is a true beginning of the backup and stops inside a line.
  // "[kstp]\r\nSca" does, while "[kstp]\r" does not, because a lone CR already ends a line. A file
  // that ends with a whole line, differs from the backup or is longer is left alone, and an empty
  // backup restores nothing.
  const Case cases[] = {
      {"missing file", std::nullopt, "saved\r\n", LostFile::kNone},
      {"empty file", "", "saved\r\n", LostFile::kEmpty},
      {"cut inside a line", "[kstp]\r\nSca", "[kstp]\r\nScanTime=3\r\n", LostFile::kCutShort},
      {"cut between CR and LF", "[kstp]\r", "[kstp]\r\nScanTime=3\r\n", LostFile::kNone},
      {"whole lines of the backup", "[kstp]\r\n", "[kstp]\r\nScanTime=3\r\n", LostFile::kNone},
      {"not the backup's start", "[kstp]\r\nFF", "[kstp]\r\nScanTime=3\r\n", LostFile::kNone},
      {"longer than the backup", "saved\r\nmore", "saved\r\n", LostFile::kNone},
      {"file with content", "mine\r\n", "saved\r\n", LostFile::kNone},
      {"empty backup", "", "", LostFile::kNone},
      {"neither", std::nullopt, std::nullopt, LostFile::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    if (c.file) WriteBytes(dir / "a.INI", *c.file);
    if (c.backup) WriteBytes(dir / "a.IBK", *c.backup);
    // Starts with a value other than kNone, so the call has to set it even when there is nothing
    // to restore.
    LostFile lost = LostFile::kCutShort;
    EXPECT_EQ(RestoreLostFile(dir / "a.INI", dir / "a.IBK", lost), 0);
    EXPECT_EQ(lost, c.lost);
    if (c.lost != LostFile::kNone) {
      // The cases that restore something all have a backup, so the value can be read without a
      // check.
      EXPECT_EQ(ReadBytes(dir / "a.INI"), *c.backup);
    } else if (c.file) {
      EXPECT_EQ(ReadBytes(dir / "a.INI"), *c.file);
    } else {
      EXPECT_FALSE(fs::exists(dir / "a.INI"));
    }
    if (c.backup) {
      EXPECT_EQ(ReadBytes(dir / "a.IBK"), *c.backup) << "the backup is never changed";
    }
  }
}

}  // namespace
}  // namespace kestrel::platform
