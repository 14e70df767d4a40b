/*
 * Writes .toc files with the audio they name into a temporary folder and checks the discs they
 * open as. The main test opens a cue sheet of the same audio beside each .toc and compares disc
 * id, track starts, length and samples. The others check a track cut to its data, reads at the end
 * of the disc, and refusals whose message must name the cause.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "discs/image_fixture.h"

namespace kestrel::platform::testing {
namespace {

// Every sample of the disc, read as the drive reads it.
std::vector<std::uint8_t> WholeDisc(DiscSource& source) {
  std::vector<std::uint8_t> all;
  std::vector<std::uint8_t> piece(25 * kSectorBytes);
  for (std::int32_t lsn = 0; lsn < source.toc().leadout_lsn; lsn += 25) {
    // The last read may run past the lead-out, so its result is not checked and only the sectors
    // before the lead-out are kept. With a lead-out of 405 the read at 400 adds 5 sectors.
    source.ReadAudio(lsn, 25, piece);
    const std::int32_t sectors = std::min(25, source.toc().leadout_lsn - lsn);
    all.insert(all.end(), piece.begin(), piece.begin() + sectors * kSectorBytes);
  }
  return all;
}

// The disc id: the last track's number and the lead-out's disc time
// (minutes, seconds, frames), a byte each in hexadecimal.
std::string DiscId(const Toc& toc) {
  // Disc time starts before LSN 0, so those frames are added first. A lead-out of 1625 becomes
  // 1775 frames, that is 0 minutes, 23 seconds and 50 frames; with four tracks the id is 04001732.
  const int frames = toc.leadout_lsn + kFramesBeforeLsn0;
  char id[16];
  std::snprintf(id, sizeof id, "%02X%02X%02X%02X", static_cast<unsigned>(toc.last_track),
                static_cast<unsigned>(frames / 4500), static_cast<unsigned>(frames / 75 % 60),
                static_cast<unsigned>(frames % 75));
  return id;
}

// The .toc and the cue sheet in one case must describe the same disc, though they may name
// different files. disc_id stays null where comparing the two with each other is enough.
struct TocCase {
  const char* name;
  std::map<std::string, std::vector<std::uint8_t>> files;
  const char* toc;
  const char* cue;  // the same audio as a cue sheet
  const char* disc_id = nullptr;
};

// Little-endian output is also what ReadAudio returns, so the tests use it for expected audio,
// even when the file on disk is big-endian.
std::vector<std::uint8_t> Raw(int first, int sectors, bool big_endian) {
  return ToBytes(SectorSamples(first, sectors), big_endian);
}

// Puts 44 filler bytes in front of the audio. A reader that ignored the #44 offset would play them
// and shift the samples by 11 frames.
std::vector<std::uint8_t> WithHeader(std::vector<std::uint8_t> bytes) {
  bytes.insert(bytes.begin(), 44, 0x5A);
  return bytes;
}

// A .toc as users write it by hand, against the same audio as a cue sheet:
// the same disc id, track starts and lengths, and samples.
TEST(TocImage, PlaysAsTheSameAudioWrittenAsACueSheet) {
  // Times are minutes:seconds:frames with 75 frames a second, one frame being one sector: 00:05:25
  // is 400, 00:11:25 is 850 and 00:16:50 is 1250. Plain numbers count stereo samples, 588 to a
  // sector, so 88200 is 150 sectors or 00:02:00. In the SILENCE case track 1 has 150 + 30 sectors,
  // track 2 starts after its pregap at 180 + 75 = 255, track 3 starts 20 sectors into its audio at
  // 350, and the lead-out is 405.
  const std::vector<TocCase> cases = {
      {"one raw file, the last FILE without a length",
       {{"disc.raw", Raw(0, 1625, true)}},
       "CD_DA\n"
       "TRACK AUDIO\nFILE \"disc.raw\" 0 00:05:25\n"
       "TRACK AUDIO\nFILE \"disc.raw\" 00:05:25 00:06:00\n"
       "TRACK AUDIO\nAUDIOFILE \"disc.raw\" 00:11:25 00:05:25\n"
       "TRACK AUDIO\nFILE \"disc.raw\" 00:16:50\n",
       "FILE \"disc.raw\" MOTOROLA\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:05:25\n"
       " TRACK 03 AUDIO\n  INDEX 01 00:11:25\n TRACK 04 AUDIO\n  INDEX 01 00:16:50\n",
       "04001732"},
      {"the same .toc naming a .wav",
       {},  // written below through libsndfile
       "CD_DA\n"
       "TRACK AUDIO\nFILE \"disc.wav\" 0 00:05:25\n"
       "TRACK AUDIO\nFILE \"disc.wav\" 00:05:25 00:06:00\n"
       "TRACK AUDIO\nFILE \"disc.wav\" 00:11:25 00:05:25\n"
       "TRACK AUDIO\nFILE \"disc.wav\" 00:16:50\n",
       "FILE \"disc.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:05:25\n"
       " TRACK 03 AUDIO\n  INDEX 01 00:11:25\n TRACK 04 AUDIO\n  INDEX 01 00:16:50\n",
       "04001732"},
      {"SILENCE, PREGAP and START",
       {{"a.raw", Raw(0, 300, true)}},
       "TRACK AUDIO\nFILE \"a.raw\" 0 00:02:00\nSILENCE 00:00:30\n"
       "TRACK AUDIO\nPREGAP 00:01:00\nFILE \"a.raw\" 00:02:00 00:01:00\n"
       "TRACK AUDIO\nFILE \"a.raw\" 00:03:00\nSTART 00:00:20\n",
       "FILE \"a.raw\" MOTOROLA\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n  POSTGAP 00:00:30\n"
       " TRACK 02 AUDIO\n  PREGAP 00:01:00\n  INDEX 01 00:02:00\n"
       " TRACK 03 AUDIO\n  INDEX 00 00:03:00\n  INDEX 01 00:03:20\n"},
      {"ZERO then START alone",
       {{"b.raw", Raw(0, 150, true)}},
       "TRACK AUDIO\nFILE \"b.raw\" 0 00:01:00\nTRACK AUDIO\nZERO 00:00:40\nSTART\nFILE \"b.raw\" 00:01:00 00:01:00\n",
       "FILE \"b.raw\" MOTOROLA\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  PREGAP 00:00:40\n"
       "  INDEX 01 00:01:00\n"},
      {"SWAP, a byte offset and lengths in samples",
       {{"le-header.raw", WithHeader(Raw(0, 200, false))}, {"le.bin", Raw(0, 200, false)}},
       "TRACK AUDIO\nFILE \"le-header.raw\" SWAP #44 0 88200\nTRACK AUDIO\nFILE \"le-header.raw\" SWAP #44 88200\n",
       "FILE \"le.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:02:00\n"},
      {"one file a track, the raw one big-endian",
       {{"t1.raw", Raw(0, 100, true)}, {"t1.bin", Raw(0, 100, false)}},
       "TRACK AUDIO\nFILE \"t1.raw\" 0\nTRACK AUDIO\nAUDIOFILE \"t2.wav\" 0\n",
       "FILE \"t1.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE \"t2.wav\" WAVE\n TRACK 02 AUDIO\n"
       "  INDEX 01 00:00:00\n"},
  };
  for (const TocCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) WriteBytes(dir / name, bytes);
    WriteSoundFile(dir / "disc.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SectorSamples(0, 1625));
    // t2.wav goes on at sector 100, where t1.raw ends, so the numbering runs through both tracks.
    WriteSoundFile(dir / "t2.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SectorSamples(100, 80));
    WriteText(dir / "disc.toc", c.toc);
    WriteText(dir / "disc.cue", c.cue);
    std::string error;
    auto toc = OpenTocImage(dir / "disc.toc", error);
    ASSERT_NE(toc, nullptr) << error;
    auto cue = OpenCueSheet(dir / "disc.cue", error);
    ASSERT_NE(cue, nullptr) << error;
    // The id covers only the last track's number and the lead-out, so two discs with different
    // track starts could share it. The starts and the samples are therefore compared as well.
    EXPECT_EQ(DiscId(toc->toc()), DiscId(cue->toc()));
    if (c.disc_id != nullptr) {
      EXPECT_EQ(DiscId(toc->toc()), c.disc_id);
    }
    EXPECT_EQ(toc->toc().first_track, cue->toc().first_track);
    EXPECT_EQ(Starts(toc->toc()), Starts(cue->toc()));
    EXPECT_EQ(toc->toc().leadout_lsn, cue->toc().leadout_lsn);
    EXPECT_TRUE(WholeDisc(*toc) == WholeDisc(*cue));
    // An image has no drive behind it, so ejecting moves no tray.
    EXPECT_FALSE(toc->IsPhysicalDrive());
    EXPECT_EQ(toc->Eject(), TrayMotion::kNone);
  }
}

TEST(TocImage, TheHandWrittenDiscHasItsTrueLengthsAndEndsAtItsData) {
  TempDir dir;
  WriteBytes(dir / "disc.raw", Raw(0, 1625, true));
  WriteText(dir / "disc.toc",
            "CD_DA\nTRACK AUDIO\nFILE \"disc.raw\" 0 00:05:25\nTRACK AUDIO\nFILE \"disc.raw\" 00:05:25 00:06:00\n"
            "TRACK AUDIO\nFILE \"disc.raw\" 00:11:25 00:05:25\nTRACK AUDIO\nFILE \"disc.raw\" 00:16:50\n");
  std::string error;
  auto source = OpenTocImage(dir / "disc.toc", error);
  ASSERT_NE(source, nullptr) << error;
  // The last FILE has no length and takes the rest of the file: 1625 - 1250 = 375 sectors.
  EXPECT_EQ(Starts(source->toc()), (std::vector<std::int32_t>{0, 400, 850, 1250}));
  EXPECT_EQ(source->toc().leadout_lsn - source->toc().tracks.back().start_lsn, 375);  // 0:05
  EXPECT_EQ(DiscId(source->toc()), "04001732");
  // The file is big-endian while the expected bytes are little-endian, so this checks the byte
  // swap too.
  EXPECT_EQ(Read(*source, 1618, 7), Raw(1618, 7, false));
  std::vector<std::uint8_t> tail = Raw(1623, 2, false);
  const auto silence = Silence(3);
  tail.insert(tail.end(), silence.begin(), silence.end());
  // A read that begins on the disc and runs over its end still succeeds: sectors 1623 and 1624
  // hold audio and the other three are silence. Only a read that begins at the lead-out fails.
  EXPECT_EQ(Read(*source, 1623, 5), tail);
  EXPECT_EQ(Read(*source, 1625, 4, false), Silence(4));  // the end of the disc, not a retry
}

// A FILE that claims more than the file holds is cut to the data, and that
// is said once.
TEST(TocImage, ATrackClaimingMoreThanItsFileHoldsIsCut) {
  TempDir dir;
  // 525 sectors are 7 seconds. Track 2 begins at 00:03:00, sector 225, and asks for 21 seconds,
  // but only 300 sectors are left, the 00:04:00 in the message.
  WriteBytes(dir / "disc.raw", Raw(0, 525, true));
  WriteText(dir / "disc.toc",
            "TRACK AUDIO\nFILE \"disc.raw\" 0 00:03:00\nTRACK AUDIO\nFILE \"disc.raw\" 00:03:00 00:21:00\n");
  std::string error;
  ::testing::internal::CaptureStderr();
  auto source = OpenDiscSource(dir / "disc.toc", error);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(Starts(source->toc()), (std::vector<std::int32_t>{0, 225}));
  EXPECT_EQ(source->toc().leadout_lsn, 525);
  // Comparing the whole output, not searching in it, proves that the note comes once and that
  // nothing else is printed.
  EXPECT_EQ(said, "kestrel: " + (dir / "disc.toc") + ": track 2 is cut to the 00:04:00 its files hold\n");
  EXPECT_EQ(Read(*source, 520, 5), Raw(520, 5, false));
  EXPECT_EQ(Read(*source, 525, 1, false), Silence(1));
}

// A FIFO would block the open for good; a folder or a device is no image data.
TEST(TocImage, AFileThatIsNoRegularFileIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.raw").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() / "folder.raw");
  const std::pair<const char*, const char*> cases[] = {
      {"fifo.raw", "is a FIFO"}, {"folder.raw", "is a folder"}, {"/dev/zero", "is a device"}};
  // Each file is tried without a length, with one, and as a data track, since each form must be
  // refused at its own line.
  for (const auto& [file, words] : cases) {
    for (const char* toc :
         {"TRACK AUDIO\nFILE \"%s\" 0\n", "TRACK AUDIO\nFILE \"%s\" 0 00:02:00\n", "TRACK MODE1\nDATAFILE \"%s\"\n"}) {
      char text[256];
      // The .toc text is itself the format string, with %s standing for the file name.
      std::snprintf(text, sizeof text, toc, file);
      WriteText(dir / "disc.toc", text);
      std::string error;
      EXPECT_EQ(OpenDiscSource(dir / "disc.toc", error), nullptr) << text;
      EXPECT_NE(error.find(words), std::string::npos) << error;
      EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
  }
}

TEST(TocImage, WhatNoCdCanBeIsRefusedNamingWhatIsWrong) {
  TempDir dir;
  WriteBytes(dir / "one.raw", Raw(0, 1, true));
  std::string hundred;
  // A hundred tracks of one sector each last little more than a second, so only their number can
  // be the reason for the refusal.
  for (int i = 0; i < 100; ++i) hundred += "TRACK AUDIO\nFILE \"one.raw\" 0\n";
  WriteText(dir / "hundred.toc", hundred);
  {  // 200 GiB that take no room
    std::ofstream sparse(dir / "huge.raw", std::ios::binary);
    // Seeking to the last byte and writing it sets the size to exactly 200 GiB. The 64-bit literal
    // is needed because 200 << 30 does not fit an int. The stream closes at the end of the block,
    // so the size is in place before the image is opened.
    sparse.seekp((std::int64_t{200} << 30) - 1);
    sparse.put('\0');
  }
  WriteText(dir / "huge.toc", "TRACK AUDIO\nFILE \"huge.raw\" 0\n");
  WriteText(dir / "long.toc", "TRACK AUDIO\nFILE \"one.raw\" 0\nSILENCE 100:00:00\n");
  WriteText(dir / "fifo.toc", "TRACK AUDIO\nFIFO \"x\" 00:10:00\n");
  WriteText(dir / "unknown.toc", "CD_DA\n\nTRACK AUDIO\nPLAY \"one.raw\"\n");
  WriteText(dir / "nothing.toc", "TRACK AUDIO\nSTART 00:00:10\n");
  // The messages count lines from 1 and include blank ones: in unknown.toc the PLAY line is the
  // fourth.
  const std::pair<const char*, const char*> cases[] = {
      {"hundred.toc", "100 tracks; a CD holds at most 99"},
      {"huge.toc", "past 99:59:74"},
      {"long.toc", "past 99:59:74"},
      {"fifo.toc", "line 2: FIFO"},
      {"unknown.toc", "line 4: 'PLAY' is not a .toc keyword"},
      {"nothing.toc", "no audio after its START"},
  };
  for (const auto& [name, words] : cases) {
    std::string error;
    EXPECT_EQ(OpenDiscSource(dir / name, error), nullptr) << name;
    EXPECT_NE(error.find(words), std::string::npos) << name << ": " << error;
  }
}

}  // namespace
}  // namespace kestrel::platform::testing
