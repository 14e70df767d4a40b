/*
 * Checks that a disc that cannot be opened is reported through a null result and a message rather
 * than by ending the process. The first test writes a folder of bad inputs, opens them in turn
 * through OpenDiscSource with stderr captured, and looks for a fixed phrase in each error. The
 * later tests call OpenCueSheet and OpenCdioDrive directly, or check which source a name leads to.
 * The last one also raises a libcdio error on purpose, to see the installed log handler write it
 * out under kestrel's mark.
 */
#include <cdio/logging.h>
#include <gtest/gtest.h>

#include "discs/image_fixture.h"
#include "platform/discs/cdio_log.h"

namespace kestrel::platform::testing {
namespace {

struct BadInput {
  const char* name;         // what KESTREL_CD would name, inside the temporary folder
  // Looked up with find, so the words may stand anywhere in the message and the rest of it is free
  // to change.
  const char* error_words;  // a part of the message the user sees
};

// Every bad input gives nullptr and a clear message, and nothing reaches the
// console: not libcue's syntax complaints, not libcdio's log.
TEST(BadInput, NeverCrashesExitsOrPrints) {
  TempDir dir;
  // The sheets that name disc.bin share these 100 sectors, so an INDEX of 00:01:25 (75 + 25) or
  // later lies past the data.
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 100)));
  WriteText(dir / "missing-file.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  WriteText(dir / "empty.cue", "");
  WriteText(dir / "blank.cue", " \r\n\t\n");
  WriteText(dir / "no-track.cue", "FILE \"disc.bin\" BINARY\nREM nothing else\n");
  WriteText(dir / "syntax.cue", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n");
  // Track 1 starts at sector 75 and track 2 at sector 30. Both lie inside the 100 sectors, so the
  // order alone is wrong.
  WriteText(dir / "backwards.cue",
            "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:00:30\n");
  // 5 * 75 = 375, well past the 100 sectors of disc.bin.
  WriteText(dir / "late.cue", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:05:00\n");
  WriteBytes(dir / "binary.cue", {0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x10, 0x00, 0xFF});
  WriteSoundFile(dir / "48k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SectorSamples(0, 10), 48000);
  WriteText(dir / "48k.cue", "FILE \"48k.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  WriteSoundFile(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SectorSamples(0, 10), 44100, 1);
  WriteText(dir / "mono.cue", "FILE \"mono.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  // Sixteen bytes: the header promises 0x24 = 36 bytes after its size field, but the file ends
  // right after the "fmt " tag.
  WriteBytes(dir / "broken.wav", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  WriteText(dir / "broken.cue", "FILE \"broken.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  WriteBytes(dir / "zero.bin", {});
  WriteText(dir / "zero.cue", "FILE \"zero.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  // A directory whose name ends like a sheet's: the name alone must not be enough to read it as
  // one.
  std::filesystem::create_directories(dir.path() / "folder.cue");
  WriteText(dir / "empty.toc", "");
  WriteText(dir / "words.toc", "CD_DA\n// TRACK in a comment only\n");
  WriteText(dir / "missing-file.toc", "CD_DA\nTRACK AUDIO\nFILE \"gone.bin\" 0 00:02:00\n");
  WriteText(dir / "garbage.toc", "TRACK AUDIO }{ \"\n\x01\x02 FILE 0 0 0 0\n");
  WriteBytes(dir / "garbage.nrg", ToBytes(SectorSamples(0, 3)));
  WriteText(dir / "notes.txt", "just text\n");

  const BadInput cases[] = {
      {"nothing-here.cue", "cannot open"},
      {"missing-file.cue", "gone.bin"},
      {"empty.cue", "empty"},
      {"blank.cue", "empty"},
      {"no-track.cue", "no TRACK"},
      {"syntax.cue", "cannot be read"},
      {"backwards.cue", "starts before"},
      {"late.cue", "no data"},
      {"binary.cue", "not a cue sheet"},
      {"48k.cue", "44100 Hz stereo"},
      {"mono.cue", "44100 Hz stereo"},
      {"broken.cue", "cannot be decoded"},
      {"zero.cue", "no data"},
      {"folder.cue", "not a regular file"},
      {"empty.toc", "empty"},
      {"words.toc", "no TRACK"},
      {"missing-file.toc", "gone.bin"},
      {"garbage.toc", "line 1"},
      {"garbage.nrg", "not a Nero image"},
      {"nothing-here.nrg", "No such file"},
      {"notes.txt", "not a disc image"},
      {"nothing-here.bin", "no such file"},
  };
  for (const BadInput& c : cases) {
    // A new string for each case, so a message left by the case before cannot satisfy the check.
    std::string error;
    ::testing::internal::CaptureStderr();
    auto source = OpenDiscSource(dir / c.name, error);
    // The capture works on the file descriptor, so what a child process writes to an inherited
    // stderr counts too. It must end in each round, because gtest allows one stderr capture at a
    // time.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(source, nullptr) << c.name;
    EXPECT_NE(error.find(c.error_words), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(printed, "") << c.name;
  }
}

TEST(BadInput, SyntaxErrorCarriesLibcuesComplaint) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 10)));
  WriteText(dir / "syntax.cue", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n");
  std::string error;
  EXPECT_EQ(OpenCueSheet(dir / "syntax.cue", error), nullptr);
  EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
}

TEST(OpenDiscSource, PicksTheSourceByName) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 100)));
  // The upper-case extension is deliberate: the choice of source has to ignore case.
  WriteText(dir / "disc.CUE", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  std::string error;

  auto cue = OpenDiscSource(dir / "disc.CUE", error);
  ASSERT_NE(cue, nullptr) << error;
  EXPECT_FALSE(cue->IsPhysicalDrive());
  EXPECT_EQ(cue->Eject(), TrayMotion::kNone);
  EXPECT_EQ(cue->Describe(), dir / "disc.CUE");

  auto demo = OpenDiscSource("demo", error);
  ASSERT_NE(demo, nullptr);
  EXPECT_FALSE(demo->IsPhysicalDrive());

  // Without this the search below could match text left by an earlier call.
  error.clear();
  EXPECT_EQ(OpenDiscSource("/dev/kestrel-no-such-drive", error), nullptr);
  EXPECT_NE(error.find("no such device"), std::string::npos) << error;
  EXPECT_EQ(OpenDiscSource("", error), nullptr);
  EXPECT_FALSE(error.empty());
}

// libcdio logs errors for these; its own log handler would end the process.
TEST(CdDrive, WrongDevicesFailWithoutEndingTheProcess) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 10)));
  std::string error;
  EXPECT_EQ(OpenCdioDrive(dir / "disc.bin", error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(OpenCdioDrive(dir.path().string(), error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(CloseDriveTray("/dev/kestrel-no-such-drive"));
  ::setenv("KESTREL_DEBUG", "1", 1);  // now libcdio's complaint reaches stderr, marked as ours
  ::testing::internal::CaptureStderr();
  // KESTREL_DEBUG is set before the handler goes in and stays set until the message is logged, so
  // it is seen at either moment.
  InstallCdioLogHandler();
  cdio_error("an error-level message, which libcdio's own handler would end the process on");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KESTREL_DEBUG");
  EXPECT_NE(logged.find("kestrel: libcdio"), std::string::npos) << logged;
  // The machine may or may not have a drive, so both answers pass, but a path that is given has to
  // exist.
  const std::string found = FindFirstCdDrive();
  EXPECT_TRUE(found.empty() || std::filesystem::exists(found)) << found;
}

}  // namespace
}  // namespace kestrel::platform::testing
