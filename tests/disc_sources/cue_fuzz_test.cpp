/*
 * Feeds 3000 damaged cue sheets to OpenCueSheet and checks that each is either refused with a
 * message or opened as a disc with a consistent table of contents. Mutate makes each sheet from
 * one of the seeds by a few random edits, and the opened ones are also read near and past their
 * end. One generator with a fixed seed serves the whole run, so a failure comes back with the same
 * standard library; the sheet's text is printed with it.
 */
#include <gtest/gtest.h>

#include <random>

#include "disc_sources/image_fixture.h"

namespace kestrel::platform::testing {
namespace {

// The seeds name only disc.bin and a.wav, which the test creates, so a lightly changed sheet can
// still open and reach the reading code.
const char* const kSeeds[] = {
    "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
    "    INDEX 00 00:01:00\n    INDEX 01 00:01:30\n  TRACK 03 AUDIO\n    PREGAP 00:00:10\n    INDEX 01 00:02:00\n",
    "REM GENRE Test\nPERFORMER \"Someone\"\nTITLE \"Disc\"\nFILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n  TITLE \"One\"\n"
    "  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 00 00:00:50\nFILE \"disc.bin\" MOTOROLA\n  INDEX 01 00:00:00\n"
    " TRACK 03 MODE1/2352\n  POSTGAP 00:00:05\n  INDEX 01 00:01:00\n",
};

// Some lines are well formed but land in the wrong place or order, others are cut short, such as
// an INDEX without a time, and nope.bin names a file the test never creates.
const char* const kLines[] = {
    "TRACK 04 AUDIO",
    "INDEX 01 00:00:00",
    "INDEX 00 99:59:74",
    "PREGAP 00:02:00",
    "POSTGAP 00:00:01",
    "FILE \"disc.bin\" BINARY",
    "FILE \"a.wav\" WAVE",
    "FILE \"nope.bin\" BINARY",
    "FILE disc.bin MOTOROLA",
    "TRACK 99 MODE2/2336",
    "INDEX 01 1:2:3",
    "INDEX 02 00:00:10",
    "CATALOG 0000000000000",
    "FLAGS DCP PRE",
    "ISRC ABCDE1234567",
    "REM",
    "TRACK AUDIO",
    "INDEX 01",
    "\"",
    "FILE",
};

std::string Mutate(std::string text, std::mt19937& random) {
  // Gives 0 to n - 1 and needs n above 0, as n - 1 would wrap round for 0.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  auto line_start = [&]() -> std::size_t {
    if (text.empty()) return 0;
    // The search starts at a random byte and goes on to the next newline, so the result is the
    // start of a later line, or the end of the text if none follows.
    const std::size_t at = text.find('\n', pick(text.size()));
    return at == std::string::npos ? text.size() : at + 1;
  };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int step = 0; step < steps; ++step) {
    const std::size_t kind = pick(7);
    // The other edits pick a position in the text and need at least one byte; only inserting a
    // line works on an empty one.
    if (text.empty() && kind != 2) continue;
    switch (kind) {
      case 0:  // one byte changed, now and then to a control byte or NUL
        // One time in four the new byte is 0 to 31, otherwise a printable one from 32 to 126.
        text[pick(text.size())] = static_cast<char>(pick(4) == 0 ? pick(32) : 32 + pick(95));
        break;
      case 1: {  // a line dropped
        const std::size_t at = line_start();
        const std::size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
        break;
      }
      case 2:  // a line inserted
        text.insert(line_start(), std::string(kLines[pick(std::size(kLines))]) + "\n");
        break;
      case 3: {  // a digit replaced by a long number
        const std::size_t at = text.find_first_of("0123456789", pick(text.size()));
        // The number can have ten digits, up to 4294967295, which is more than a signed 32-bit
        // integer holds.
        if (at != std::string::npos) text.replace(at, 1, std::to_string(random()));
        break;
      }
      case 4:  // cut short
        text.resize(pick(text.size()));
        break;
      case 5: {  // a stretch repeated
        const std::size_t at = pick(text.size());
        // The copy is at most 39 bytes and stops at the end of the text.
        text.insert(at, text.substr(at, pick(40)));
        break;
      }
      default:  // two bytes swapped
        std::swap(text[pick(text.size())], text[pick(text.size())]);
    }
  }
  return text;
}

// Whatever a cue sheet holds, opening it either fails with a message or gives
// a disc whose TOC a drive can work with, and reading it stays in bounds.
TEST(CueFuzz, MutatedSheetsNeverCrashAndGiveSaneDiscs) {
  TempDir dir;
  WriteBytes(dir / "disc.bin", ToBytes(SectorSamples(0, 400), true));
  WriteSoundFile(dir / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SectorSamples(0, 120));
  std::mt19937 random(20261223);
  int opened = 0;
  std::vector<std::uint8_t> buffer(8 * kSectorBytes);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3000; ++i) {
    const std::string text = Mutate(kSeeds[i % std::size(kSeeds)], random);
    WriteText(dir / "fuzz.cue", text);
    std::string error;
    auto source = OpenCueSheet(dir / "fuzz.cue", error);
    if (source == nullptr) {
      ASSERT_FALSE(error.empty()) << text;
      continue;
    }
    ++opened;
    const Toc& toc = source->toc();
    ASSERT_EQ(toc.first_track, 1) << text;
    ASSERT_EQ(toc.last_track, static_cast<int>(toc.tracks.size())) << text;
    ASSERT_LE(toc.last_track, 99) << text;
    for (std::size_t t = 0; t < toc.tracks.size(); ++t) {
      ASSERT_EQ(toc.tracks[t].number, static_cast<int>(t) + 1) << text;
      // Each track must start at least one sector after the one before, so none is empty or out of
      // order.
      ASSERT_GE(toc.tracks[t].start_lsn, t == 0 ? 0 : toc.tracks[t - 1].start_lsn + 1) << text;
    }
    ASSERT_GT(toc.leadout_lsn, toc.tracks.back().start_lsn) << text;
    // Eight sectors from leadout - 3 run five past the end, and those from the lead-out lie wholly
    // beyond it.
    for (std::int32_t lsn : {toc.tracks.back().start_lsn, toc.leadout_lsn - 3, toc.leadout_lsn}) {
      source->ReadAudio(lsn, 8, buffer);
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(opened, 100);  // the mutations must leave many sheets valid, or the reading paths go untested
}

}  // namespace
}  // namespace kestrel::platform::testing
