/*
 * Tests OpenCueSheet by writing a sheet and its sound data into a temporary folder, opening it,
 * and comparing the table of contents and the samples read with values worked out by hand. Since
 * each stereo frame carries its sector number, a read that is off by a sector shows up as
 * different bytes. Where the tools allow, cd-info and cd-paranoia serve as a second opinion on the
 * same image. Times in the sheets are minutes:seconds:frames with 75 frames, that is sectors, to
 * the second. The later tests cover titles, track numbering, refused sheets and memory left behind
 * by them.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "discs/image_fixture.h"
#include "platform/discs/cue_parse.h"

namespace kestrel::platform::testing {
namespace {

// Empty starts or a leadout of -1 mean that no such row was found in the output.
struct CdInfoToc {
  std::vector<std::int32_t> starts;
  std::int32_t leadout = -1;
};

// The TOC as libcdio's cd-info prints it: "  2: 00:07:00  000375 audio ..."
// and "170: ... leadout".
CdInfoToc RunCdInfo(const std::string& image) {
  CdInfoToc toc;
  const std::string command = "cd-info --no-header --no-device-info --no-cddb --no-analyze '" + image + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // popen starts a shell, so a missing cd-info does not end up here: it gives no output and an
  // empty result, which the caller has to check.
  if (pipe == nullptr) return toc;
  // Group 2 is the LSN and group 3 the kind of row. In the sample row above, 00:07:00 is 525
  // frames, which is LSN 375 plus the 150 frames that come before LSN 0.
  const std::regex row(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+)\s+(\w+))");
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::cmatch m;
    if (!std::regex_search(line, m, row)) continue;
    // stol reads base 10 here, so the leading zeros of 000375 do not make it octal.
    const auto lsn = static_cast<std::int32_t>(std::stol(m[2].str()));
    if (m[3].str() == "leadout") {
      toc.leadout = lsn;
    } else {
      toc.starts.push_back(lsn);
    }
  }
  ::pclose(pipe);
  return toc;
}

// A function that returns a value cannot use ASSERT, so a failure is recorded and null is handed
// back. Callers must check for null before they use the source.
std::unique_ptr<DiscSource> Open(const std::string& cue) {
  std::string error;
  auto source = OpenCueSheet(cue, error);
  EXPECT_NE(source, nullptr) << error;
  return source;
}

// The tracks start at sectors 0, 5 * 75 = 375 and 8 * 75 = 600. The INDEX 00 gap runs from 225 to
// 374 and is stored in the file, so it moves nothing.
constexpr const char* kThreeTrackCue =
    "FILE \"disc.bin\" BINARY\n"
    "  TRACK 01 AUDIO\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    INDEX 00 00:03:00\n"
    "    INDEX 01 00:05:00\n"
    "  TRACK 03 AUDIO\n"
    "    INDEX 01 00:08:00\n";

TEST(CueSheet, SingleFileWithIndex00GapMatchesCdInfo) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 800)));
  WriteText(dir / "disc.cue", kThreeTrackCue);

  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  const Toc& toc = source->toc();
  EXPECT_EQ(toc.first_track, 1);
  EXPECT_EQ(toc.last_track, 3);
  EXPECT_EQ(Starts(toc), (std::vector<std::int32_t>{0, 375, 600}));
  EXPECT_EQ(toc.leadout_lsn, 800);

  const CdInfoToc reference = RunCdInfo(dir / "disc.cue");
  // Checked first, so that a missing or silent cd-info is reported as such and not as a wrong
  // table of contents.
  ASSERT_FALSE(reference.starts.empty()) << "cd-info printed no TOC";
  EXPECT_EQ(Starts(toc), reference.starts);
  EXPECT_EQ(toc.leadout_lsn, reference.leadout);
}

TEST(CueSheet, ReadAudioReturnsExactlyTheImageSamples) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 800)));
  WriteText(dir / "disc.cue", kThreeTrackCue);
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);

  EXPECT_EQ(Read(*source, 0, 1), ToBytes(SectorSamples(0, 1)));
  EXPECT_EQ(Read(*source, 370, 25), ToBytes(SectorSamples(370, 25)));  // through the gap into track 2

  // A read that runs past the lead-out still succeeds as long as part of it lies on the disc:
  // sectors 795 to 799 come from the file and 800 to 804 are zeros.
  std::vector<std::uint8_t> tail = ToBytes(SectorSamples(795, 5));  // the last sectors, then silence
  auto silence = Silence(5);
  tail.insert(tail.end(), silence.begin(), silence.end());
  EXPECT_EQ(Read(*source, 795, 10), tail);

  std::vector<std::uint8_t> head = Silence(2);  // before LSN 0: silence
  auto first = ToBytes(SectorSamples(0, 2));
  head.insert(head.end(), first.begin(), first.end());
  EXPECT_EQ(Read(*source, -2, 4), head);

  // Read fills its buffer with 0xAA beforehand, so zeros here show that a failed read still clears
  // the buffer.
  EXPECT_EQ(Read(*source, 800, 3, false), Silence(3));  // nothing there at all
  std::vector<std::uint8_t> small(kSectorBytes);
  EXPECT_FALSE(source->ReadAudio(0, 2, small));  // buffer too small for the count
}

TEST(CueSheet, WholeDiscEqualsCdParanoiasExtraction) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 800)));
  WriteText(dir / "disc.cue", kThreeTrackCue);
  // The -r switch asks for headerless little-endian samples, the same byte order that ToBytes
  // writes by default.
  const std::string command =
      "cd-paranoia -d '" + (dir / "disc.cue") + "' -r -- 1-3 '" + (dir / "out.raw") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cd-paranoia cannot read the image here";
  std::ifstream in(dir / "out.raw", std::ios::binary);
  const std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  // Comparing the vectors also compares their lengths, so the extraction must end exactly at the
  // lead-out.
  EXPECT_EQ(Read(*source, 0, source->toc().leadout_lsn), reference);
}

TEST(CueSheet, PregapIsSilenceThatShiftsLaterTracks) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 400)));
  WriteText(dir / "disc.cue",
            "FILE \"disc.bin\" BINARY\n"
            "TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\n PREGAP 00:02:00\n INDEX 01 00:02:00\n"
            "TRACK 03 AUDIO\n INDEX 01 00:04:00\n");
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  // The PREGAP adds 150 sectors that are not in the file. Track 2 moves from file sector 150 to
  // 300, track 3 from 300 to 450, and the lead-out from 400 to 550.
  EXPECT_EQ(Starts(source->toc()), (std::vector<std::int32_t>{0, 300, 450}));
  EXPECT_EQ(source->toc().leadout_lsn, 550);

  std::vector<std::uint8_t> expected = ToBytes(SectorSamples(149, 1));  // track 1's end, then the gap
  auto gap = Silence(150);
  expected.insert(expected.end(), gap.begin(), gap.end());
  auto track2 = ToBytes(SectorSamples(150, 1));
  expected.insert(expected.end(), track2.begin(), track2.end());
  // 1 + 150 + 1 sectors: LSN 149 is the last of track 1, 150 to 299 are the gap, and LSN 300 is
  // file sector 150.
  EXPECT_EQ(Read(*source, 149, 152), expected);
}

TEST(CueSheet, PregapTogetherWithIndex00KeepsBoth) {
  // libcue reports only the INDEX 00 gap here; the PREGAP silence comes first.
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 300)));
  WriteText(dir / "disc.cue",
            "FILE \"disc.bin\" BINARY\n"
            "TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\n PREGAP 00:01:00\n INDEX 00 00:01:00\n INDEX 01 00:02:00\n");
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  // Track 2's INDEX 01 is file sector 150, and the 75 sectors of PREGAP push it to 225. On the
  // disc the silence fills 75 to 149 and the INDEX 00 gap 150 to 224.
  EXPECT_EQ(Starts(source->toc()), (std::vector<std::int32_t>{0, 225}));
  EXPECT_EQ(source->toc().leadout_lsn, 375);
  EXPECT_EQ(Read(*source, 75, 1), Silence(1));
  EXPECT_EQ(Read(*source, 150, 1), ToBytes(SectorSamples(75, 1)));  // the INDEX 00 gap is in the file
}

TEST(CueSheet, MotorolaFileIsByteSwapped) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 200), /*big_endian=*/true));
  WriteText(dir / "disc.cue",
            "FILE \"disc.bin\" MOTOROLA\nTRACK 01 AUDIO\n INDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\n INDEX 01 00:01:00\n");
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Starts(source->toc()), (std::vector<std::int32_t>{0, 75}));
  // The source hands out little-endian samples whatever the file holds. The range also crosses the
  // track boundary at 75.
  EXPECT_EQ(Read(*source, 70, 10), ToBytes(SectorSamples(70, 10)));
}

// One sound file per track; track 2's file holds its own INDEX 00 gap and
// ends in a partial sector, track 3 has two seconds of PREGAP silence.
class OneFilePerTrack : public ::testing::TestWithParam<int> {};

TEST_P(OneFilePerTrack, TocFollowsTheLayoutAndSamplesAreExact) {
  TempDir dir;
  // The AIFF case is stored under .wav as well, so the format has to be recognised from the file's
  // contents and not from its name.
  const std::string ext = (GetParam() & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? ".flac" : ".wav";
  WriteSoundFile(dir / ("t1" + ext), GetParam(), SectorSamples(0, 100));
  std::vector<std::int16_t> second = SectorSamples(100, 151);
  // Samples are counted singly, two to a frame, hence the factor 2. Sectors 100 to 249 stay whole
  // and sector 250 keeps its first 300 frames.
  second.resize(second.size() - 2 * (kFramesPerSector - 300));  // 300 frames into sector 250
  WriteSoundFile(dir / ("t2" + ext), GetParam(), second);
  // Numbered from 401, the LSN where this file lands, so that expected samples can be written with
  // disc positions.
  WriteSoundFile(dir / ("t3" + ext), GetParam(), SectorSamples(401, 50));
  WriteText(dir / "disc.cue", "FILE \"t1" + ext +
                                  "\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                  "FILE \"t2" +
                                  ext +
                                  "\" WAVE\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:01:00\n"
                                  "FILE \"t3" +
                                  ext + "\" WAVE\n TRACK 03 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n");

  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  // Track 2's file starts at 100 and its INDEX 01 is 75 sectors in, giving 175. The file takes up
  // 151 sectors, as its partial last one counts whole, and the PREGAP adds 150: 100 + 151 + 150 =
  // 401.
  EXPECT_EQ(Starts(source->toc()), (std::vector<std::int32_t>{0, 175, 401}));
  EXPECT_EQ(source->toc().leadout_lsn, 451);

  EXPECT_EQ(Read(*source, 95, 10), ToBytes(SectorSamples(95, 10)));  // across the file boundary
  std::vector<std::uint8_t> partial = ToBytes(SectorSamples(249, 2));
  // Skips sector 249 and the 300 frames of 4 bytes that sector 250 really has; the rest of that
  // sector must read as zeros. LSN 251 and 252 are then the first two of the PREGAP.
  std::fill(partial.begin() + kSectorBytes + 300 * 4, partial.end(), std::uint8_t{0});
  auto pregap = Silence(2);
  partial.insert(partial.end(), pregap.begin(), pregap.end());
  EXPECT_EQ(Read(*source, 249, 4), partial);
  EXPECT_EQ(Read(*source, 445, 6), ToBytes(SectorSamples(445, 6)));
  EXPECT_EQ(Read(*source, 100, 3), ToBytes(SectorSamples(100, 3)));  // back again: the decoder seeks
}

// The parameter is libsndfile's format value, used as it stands to write all three files of a
// case.
INSTANTIATE_TEST_SUITE_P(Formats, OneFilePerTrack,
                         ::testing::Values(SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                           SF_FORMAT_AIFF | SF_FORMAT_PCM_16));

TEST(CueSheet, GapAppendedToThePreviousFileGivesThePressedLayout) {
  // Track 2's INDEX 00 lies at the end of the first file, its INDEX 01 at
  // the start of the next; libcue attributes the files wrongly here.
  TempDir dir;
  WriteBytes(dir / "a.bin", ToBytes(SectorSamples(0, 100)));
  WriteBytes(dir / "b.bin", ToBytes(SectorSamples(100, 100)));
  WriteBytes(dir / "c.bin", ToBytes(SectorSamples(200, 50)));
  WriteText(dir / "disc.cue",
            "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
            " TRACK 02 AUDIO\n  INDEX 00 00:01:00\n"
            "FILE \"b.bin\" BINARY\n  INDEX 01 00:00:00\n"
            " TRACK 03 AUDIO\n  INDEX 01 00:00:50\n"
            " TRACK 04 AUDIO\n  INDEX 00 00:01:20\n"
            "FILE \"c.bin\" BINARY\n  INDEX 01 00:00:00\n");
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  // Track 2 starts with b.bin at 100 and track 3 is 50 sectors into it, at 150. Track 4's gap
  // begins at b.bin's sector 95, LSN 195, and its INDEX 01 with c.bin at 200.
  EXPECT_EQ(Starts(source->toc()), (std::vector<std::int32_t>{0, 100, 150, 200}));
  EXPECT_EQ(source->toc().leadout_lsn, 250);
  // Covers LSN 98 to 201 and so both file boundaries; the three files are numbered as one run, so
  // a lost or doubled sector would show.
  EXPECT_EQ(Read(*source, 98, 104), ToBytes(SectorSamples(98, 104)));
}

TEST(CueSheet, DataTrackKeepsItsSectorSizeAndPlaysAsSilence) {
  // A mixed-mode image: 100 sectors of MODE1/2048 data, then audio.
  TempDir dir;
  // Filled with 0xFF, not zero, so that data bytes let through as sound could not pass for
  // silence.
  std::vector<std::uint8_t> bytes(100u * 2048, 0xFF);
  const auto audio = ToBytes(SectorSamples(100, 50));
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  WriteBytes(dir / "disc.bin", bytes);
  WriteText(dir / "disc.cue",
            "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\n INDEX 01 00:01:25\n");
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  const Toc& toc = source->toc();
  ASSERT_EQ(toc.tracks.size(), 2u);
  EXPECT_FALSE(toc.tracks[0].audio);
  EXPECT_TRUE(toc.tracks[1].audio);
  EXPECT_EQ(Starts(toc), (std::vector<std::int32_t>{0, 100}));
  EXPECT_EQ(toc.leadout_lsn, 150);
  EXPECT_EQ(Read(*source, 0, 2), Silence(2));
  // Track 2 is at LSN 100, but its bytes begin at 100 * 2048 in the file. Counting the data track
  // in audio-sized sectors would read from the wrong place.
  EXPECT_EQ(Read(*source, 100, 50), audio);
}

TEST(CueSheet, FilePathsAreRelativeToTheSheetNotTheWorkingDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "sheets");
  std::filesystem::create_directories(dir.path() / "audio");
  WriteBytes(dir / "audio/disc.bin", ToBytes(SectorSamples(0, 100)));
  // 60 sectors against 100 in the other file, so the lead-out tells which file a sheet opened.
  WriteBytes(dir / "abs.bin", ToBytes(SectorSamples(0, 60)));
  WriteText(dir / "sheets/up.cue", "FILE \"../audio/disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  WriteText(dir / "sheets/abs.cue", "FILE \"" + (dir / "abs.bin") + "\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");

  const auto cwd = std::filesystem::current_path();
  // From the root a path taken relative to the working directory would not lead to the files.
  std::filesystem::current_path("/");
  auto up = Open(dir / "sheets/up.cue");
  auto absolute = Open(dir / "sheets/abs.cue");
  // Put back before the ASSERTs, which may leave the test early and would pass the changed
  // directory on to later tests.
  std::filesystem::current_path(cwd);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(absolute, nullptr);
  EXPECT_EQ(up->toc().leadout_lsn, 100);
  EXPECT_EQ(absolute->toc().leadout_lsn, 60);
}

TEST(CueSheet, TruncatedBinGivesAShorterDisc) {
  struct Case {
    std::size_t bytes;
    std::vector<std::int32_t> starts;
    std::int32_t leadout;
  };
  // A partial sector counts as a whole one, so 450 sectors and 1000 bytes end at 451. A track
  // stays if at least some of its data is there: track 3 at 600 is lost in the second case, and
  // track 2 at 300 in the third.
  const Case cases[] = {
      {800u * kSectorBytes, {0, 300, 600}, 800},    // whole
      {450u * kSectorBytes + 1000, {0, 300}, 451},  // cut in track 2, mid-sector
      {300u * kSectorBytes, {0}, 300},              // cut exactly where track 2 starts
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto bytes = ToBytes(SectorSamples(0, 800));
    bytes.resize(c.bytes);
    WriteBytes(dir / "disc.bin", bytes);
    WriteText(dir / "disc.cue",
              "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\n INDEX 01 00:00:00\nTRACK 02 AUDIO\n INDEX 01 00:04:00\n"
              "TRACK 03 AUDIO\n INDEX 01 00:08:00\n");
    auto source = Open(dir / "disc.cue");
    ASSERT_NE(source, nullptr) << c.bytes;
    EXPECT_EQ(Starts(source->toc()), c.starts) << c.bytes;
    EXPECT_EQ(source->toc().last_track, static_cast<int>(c.starts.size()));
    EXPECT_EQ(source->toc().leadout_lsn, c.leadout) << c.bytes;
    const std::int32_t last = c.leadout - 1;
    // From the start of the last sector to the end of the file. In the second case that is 1000
    // bytes, which the resize below pads with zeros to a full sector.
    std::vector<std::uint8_t> expected(bytes.begin() + static_cast<std::ptrdiff_t>(last) * kSectorBytes, bytes.end());
    expected.resize(kSectorBytes, 0);
    EXPECT_EQ(Read(*source, last, 1), expected) << c.bytes;
  }
}

// A sheet numbered from 3 is the disc whose tracks are 3, 4 and 5: the drive
// reports 3 as its first track and the disc id takes 5 as its last.
TEST(CueSheet, KeepsItsOwnTrackNumbers) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 600)));
  WriteText(
      dir / "disc.cue",
      "FILE \"disc.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n  TRACK 04 AUDIO\n    INDEX 01 00:02:00\n"
      "  TRACK 05 AUDIO\n    INDEX 01 00:05:00\n");
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  const Toc& toc = source->toc();
  EXPECT_EQ(toc.first_track, 3);
  EXPECT_EQ(toc.last_track, 5);
  ASSERT_EQ(toc.tracks.size(), 3u);
  // The list is indexed from 0 whatever the numbering, so the number has to be taken from the
  // entry.
  EXPECT_EQ(toc.tracks[0].number, 3);
  EXPECT_EQ(toc.tracks[2].number, 5);
  EXPECT_EQ(Starts(toc), (std::vector<std::int32_t>{0, 150, 375}));
  EXPECT_EQ(toc.leadout_lsn, 600);
}

// TITLE and PERFORMER lines come back from libcue's child as written, each
// track's under the sheet's own number; the parse in this process agrees.
TEST(CueSheet, CarriesItsTitlesAndPerformers) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 600)));
  // The single x puts the two-byte characters at odd offsets. A cut after 1022 bytes then leaves
  // x, 510 whole characters and half of the next; without that half it is 1021 bytes.
  std::string long_title = "x";
  for (int i = 0; i < 700; ++i) long_title += "\xC3\xB0";  // ð, two bytes each
  const std::string sheet =
      "PERFORMER \"\xC3\x93l\xC3\xB6"
      "f Arnalds\"\nTITLE \"Vi\xC3\xB0 og vi\xC3\xB0\"\n"
      "FILE \"disc.bin\" BINARY\n"
      "  TRACK 03 AUDIO\n    TITLE \"Innundir sk\xC3\xADnni \xE2\x80\x93 [0C2D0C21]\"\n"
      "    INDEX 01 00:00:00\n"
      "  TRACK 04 AUDIO\n    INDEX 01 00:02:00\n"
      "  TRACK 05 AUDIO\n    PERFORMER Someone\n    TITLE \"" +
      long_title + "\"\n    INDEX 01 00:05:00\n";
  WriteText(dir / "disc.cue", sheet);
  auto source = Open(dir / "disc.cue");
  ASSERT_NE(source, nullptr);
  const DiscTitles titles = source->titles();
  EXPECT_EQ(titles.performer,
            "\xC3\x93l\xC3\xB6"
            "f Arnalds");
  EXPECT_EQ(titles.title, "Vi\xC3\xB0 og vi\xC3\xB0");
  // Tracks without a title or performer are left out, so a position in this list is not a position
  // in the table of contents.
  ASSERT_EQ(titles.tracks.size(), 2u) << "track 4 carries none";
  EXPECT_EQ(titles.tracks[0].number, 3);
  EXPECT_EQ(titles.tracks[0].title, "Innundir sk\xC3\xADnni \xE2\x80\x93 [0C2D0C21]");
  EXPECT_EQ(titles.tracks[0].performer, "");
  EXPECT_EQ(titles.tracks[1].number, 5);
  EXPECT_EQ(titles.tracks[1].performer, "Someone");
  // libcue keeps 1022 bytes, which ends inside a character: that one goes.
  EXPECT_EQ(titles.tracks[1].title.size(), 1021u);
  EXPECT_TRUE(titles.tracks[1].title == long_title.substr(0, 1021)) << "cut between characters";

  CueParsedSheet here;
  ASSERT_TRUE(ParseCueSheetHere(sheet, here));
  CueParsedSheet there;
  std::string complaint;
  ASSERT_TRUE(ParseCueSheet(sheet, there, complaint)) << complaint;
  EXPECT_EQ(here.title, there.title);
  EXPECT_EQ(here.performer, there.performer);
  // Must hold before the loop, which uses the same index for both lists.
  ASSERT_EQ(here.tracks.size(), there.tracks.size());
  for (std::size_t i = 0; i < here.tracks.size(); ++i) {
    EXPECT_EQ(here.tracks[i].title, there.tracks[i].title);
    EXPECT_EQ(here.tracks[i].performer, there.tracks[i].performer);
    EXPECT_EQ(here.tracks[i].start, there.tracks[i].start);
  }

  WriteText(dir / "plain.cue", kThreeTrackCue);
  auto plain = Open(dir / "plain.cue");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->titles().empty());

  // A track past its file's data is gone from the disc, and so are its titles.
  WriteBytes(dir / "short.bin", ToBytes(SectorSamples(0, 200)));
  // Track 2 would start at 4 * 75 = 300, but the file ends after 200 sectors.
  WriteText(dir / "short.cue",
            "FILE \"short.bin\" BINARY\nTRACK 01 AUDIO\n TITLE One\n INDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\n TITLE Two\n INDEX 01 00:04:00\n");
  auto cut = Open(dir / "short.cue");
  ASSERT_NE(cut, nullptr);
  ASSERT_EQ(cut->toc().last_track, 1);
  ASSERT_EQ(cut->titles().tracks.size(), 1u);
  EXPECT_EQ(cut->titles().tracks[0].title, "One");
}

TEST(CueSheet, NumbersThatBreakTheRuleAreRefusedWithTheirLine) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 600)));
  auto sheet = [](const std::vector<std::string>& numbers) {
    std::string text = "FILE \"disc.bin\" BINARY\n";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      text += "  TRACK " + numbers[i] + " AUDIO\n    INDEX 01 00:0" + std::to_string(i) + ":00\n";
    }
    return text;
  };
  // The INDEX times start again after every ten tracks, so this sheet also runs backwards; the
  // complaint about the track count has to come first.
  std::string many = "FILE \"disc.bin\" BINARY\n";
  for (int i = 1; i <= 110; ++i)
    many += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:0" + std::to_string(i % 10) + "\n";
  const std::pair<std::string, const char*> cases[] = {
      {sheet({"01", "03", "02"}), "line 4: track 3 follows track 1; track numbers rise by one"},
      {sheet({"00", "01"}), "line 2: track number 0; a CD's tracks are numbered 1 to 99"},
      {sheet({"01", "02", "02"}), "line 6: track 2 follows track 2"},
      {sheet({"98", "99", "100"}), "line 2: the tracks from 98 on would be numbered past 99"},
      {sheet({"x1"}), "line 2: the TRACK has no number"},
      {many, "it has 110 tracks; a CD holds at most 99"},
  };
  for (const auto& [text, words] : cases) {
    WriteText(dir / "disc.cue", text);
    std::string error;
    EXPECT_EQ(OpenCueSheet(dir / "disc.cue", error), nullptr) << text;
    EXPECT_NE(error.find(words), std::string::npos) << error;
  }
}

TEST(CueSheet, ADiscLongerThanACdIsRefused) {
  TempDir dir;
  {  // 200 GiB that take no room
    std::ofstream sparse(dir / "huge.bin", std::ios::binary);
    // Seeking to the last byte and writing it sets the file's length while the rest stays a hole.
    // The 64-bit type is needed because 200 << 30 does not fit an int. Leaving the block closes
    // the file before it is opened as a disc.
    sparse.seekp((std::int64_t{200} << 30) - 1);
    sparse.put('\0');
  }
  WriteText(dir / "disc.cue", "FILE \"huge.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  std::string error;
  EXPECT_EQ(OpenCueSheet(dir / "disc.cue", error), nullptr);
  EXPECT_NE(error.find("past 99:59:74, the end of a CD"), std::string::npos) << error;
}

// libcue leaks what it built of a sheet it refuses; it runs in a child
// process, so nothing stays behind here however many sheets are refused.
TEST(CueSheet, RefusedSheetsLeaveNothingBehind) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 10)));
  WriteText(dir / "bad.cue", "TITLE \"" + std::string(2000, 'x') +
                                 "\"\nFILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\n");
  std::string error;
  // Opened once before measuring, so that memory set aside on first use and kept is not counted as
  // a leak.
  EXPECT_EQ(OpenCueSheet(dir / "bad.cue", error), nullptr);
  // uordblks is the number of heap bytes in use in this process, so what a child leaks does not
  // show in it.
  const std::size_t before = ::mallinfo2().uordblks;
  for (int i = 0; i < 200; ++i) EXPECT_EQ(OpenCueSheet(dir / "bad.cue", error), nullptr);
  const std::size_t after = ::mallinfo2().uordblks;
  EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
  // The allowance comes to about 327 bytes for each of the 200 sheets, less than the 2000-byte
  // title alone, so one kept copy of it per sheet would fail the test.
  EXPECT_LT(after, before + 64 * 1024);  // 200 of libcue's leaks would be some 500 kB
}

}  // namespace
}  // namespace kestrel::platform::testing
