// Seeded mutations of every image kind, opened as the player opens them
// (the cue sheet's libcue parse in its child process): nothing crashes or
// hangs, every refusal says why, and every disc that opens passes the checks
// of fuzz/image_fuzz.h. The long runs are the libFuzzer targets in tests/fuzz.
#include "fuzz/image_fuzz.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace kestrel::platform::testing {
namespace {

using Random = std::mt19937;

// Gives a uniform index in 0 .. n - 1. n must be at least 1: with 0 the unsigned n - 1 wraps to
// the largest size_t, so callers rule out empty texts and images first.
std::size_t Pick(Random& random, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

// Reads the whole corpus file byte for byte, binary mode keeping its line ends. A file that can't
// be opened gives an empty string, not an error.
std::string Seed(const std::string& kind, const std::string& name) {
  std::ifstream in(std::string(KESTREL_SOURCE_TREE) + "/tests/fuzz/corpus/" + kind + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Line-wise and byte-wise damage to a text image, with lines from `pool`.
std::string MutateText(std::string text, const std::vector<std::string>& pool, Random& random) {
  // Finds a line start from a random byte: the position after the next newline, or the end of the
  // text when no newline follows. The very first line is therefore chosen only in an empty text,
  // and a line after a long one is chosen more often.
  auto line_start = [&]() -> std::size_t {
    if (text.empty()) return 0;
    const std::size_t at = text.find('\n', Pick(random, text.size()));
    return at == std::string::npos ? text.size() : at + 1;
  };
  // One to four kinds of damage pile up on the same text, each step working on what the last one
  // left.
  const std::size_t steps = 1 + Pick(random, 4);
  for (std::size_t step = 0; step < steps; ++step) {
    const std::size_t kind = Pick(random, 7);
    // Only an insertion works on an empty text, since the other kinds pick a byte from it. A
    // skipped step still counts, so a text cut to nothing early may come out empty.
    if (text.empty() && kind != 2) continue;
    switch (kind) {
      case 0:  // one byte changed, now and then to a control byte
        // One time in four the byte is 1 .. 31, otherwise 32 .. 126. A zero byte is never written
        // here.
        text[Pick(random, text.size())] =
            static_cast<char>(Pick(random, 4) == 0 ? 1 + Pick(random, 31) : 32 + Pick(random, 95));
        break;
      case 1: {  // a line dropped
        const std::size_t at = line_start();
        // line_start may return text.size(); then find gives npos and the erase removes nothing.
        // In "abc\ndef\n" with byte 1 picked, at is 4 and end is 7, so the four bytes of "def\n"
        // go.
        const std::size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
        break;
      }
      case 2:  // a line inserted
        // Where the text has no final newline, an insertion at its end joins the last line: "abc"
        // becomes "abcTRACK 04 AUDIO\n".
        text.insert(line_start(), pool[Pick(random, pool.size())] + "\n");
        break;
      case 3: {  // a digit replaced by a long number
        // The search runs from a random byte to the end and does not wrap, so the step may find no
        // digit. The number goes up to 4294967295, more than a signed 32-bit integer holds.
        const std::size_t at = text.find_first_of("0123456789", Pick(random, text.size()));
        if (at != std::string::npos) text.replace(at, 1, std::to_string(random()));
        break;
      }
      case 4:  // cut short
        // The new length is 0 .. size - 1, so at least one byte is lost.
        text.resize(Pick(random, text.size()));
        break;
      case 5: {  // a stretch repeated
        const std::size_t at = Pick(random, text.size());
        // Repeats 0 .. 39 bytes in place; substr stops at the end of the text by itself and
        // returns a copy, so inserting into the same string is fine.
        text.insert(at, text.substr(at, Pick(random, 40)));
        break;
      }
      default:
        // Two bytes change places. Both picks can hit the same position, which leaves the text as
        // it was.
        std::swap(text[Pick(random, text.size())], text[Pick(random, text.size())]);
    }
  }
  return text;
}

// Damage to a binary image, mostly in its chunk list and footer at the end.
std::string MutateBytes(std::string bytes, Random& random) {
  const std::size_t steps = 1 + Pick(random, 4);
  // The empty check comes before each step because a cut or an erase can take the last byte, and
  // Pick needs something to choose from.
  for (std::size_t step = 0; step < steps && !bytes.empty(); ++step) {
    const std::size_t tail = std::min<std::size_t>(bytes.size(), 200);
    // Two times in three the position lies in the last 200 bytes, otherwise anywhere. In an image
    // of 1000 bytes the tail picks are 800 .. 999.
    const std::size_t at = Pick(random, 3) == 0 ? Pick(random, bytes.size()) : bytes.size() - 1 - Pick(random, tail);
    switch (Pick(random, 5)) {
      case 0:
        bytes[at] = static_cast<char>(random());
        break;
      case 1:
        bytes[at] = static_cast<char>(Pick(random, 2) == 0 ? 0xFF : 0);
        break;
      case 2:
        // Since at is below the size, this drops at least one byte, and with it the end of the
        // footer.
        bytes.resize(at);
        break;
      case 3:
        // One to eight copies of one random byte. Everything behind them moves, so offsets stored
        // in the image no longer match what they point to.
        bytes.insert(at, std::string(1 + Pick(random, 8), static_cast<char>(random())));
        break;
      default:
        bytes.erase(at, 1 + Pick(random, 8));
    }
  }
  return bytes;
}

// How many images opened and how many were refused; together they make the number of rounds.
struct Tally {
  int opened = 0;
  int refused = 0;
};

// Takes the seeds in turn and damages a fresh copy each round, so damage never carries over from
// one round to the next. All rounds share one folder, and an empty answer from OpenImage counts as
// opened.
template <typename Mutate>
Tally RunImages(const std::string& kind, const std::vector<std::string>& seeds, int rounds, Mutate mutate) {
  fuzz::ImageFolder folder;
  // A fixed seed gives the same sequence of mutations on each run with the same standard library,
  // so a failing round comes back.
  Random random(20261224);
  Tally tally;
  ::testing::internal::CaptureStderr();  // notes on cut tracks
  for (int i = 0; i < rounds; ++i) {
    const std::string image = mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random);
    (fuzz::OpenImage(folder, kind, image, /*cue_in_process=*/false).empty() ? tally.opened : tally.refused)++;
  }
  ::testing::internal::GetCapturedStderr();
  return tally;
}

TEST(ImageFuzz, CueSheets) {
  // Usable lines stand beside malformed ones, such as a TRACK without a number, a lone quote and
  // bytes that are not UTF-8. The first TITLE is split into two literals because a hex escape
  // takes all hex digits that follow: "\xB6f" would be read as one escape.
  const std::vector<std::string> pool = {"TRACK 04 AUDIO",
                                         "INDEX 01 00:00:00",
                                         "INDEX 00 99:59:74",
                                         "PREGAP 00:02:00",
                                         "POSTGAP 00:00:01",
                                         "FILE \"disc.bin\" BINARY",
                                         "FILE \"a.wav\" WAVE",
                                         "FILE \"a.flac\" FLAC",
                                         "FILE \"a.aiff\" AIFF",
                                         "FILE \"be.bin\" MOTOROLA",
                                         "FILE \"fifo.bin\" BINARY",
                                         "FILE \"dir.bin\" BINARY",
                                         "TRACK 99 MODE2/2336",
                                         "INDEX 01 1:2:3",
                                         "TRACK 00 AUDIO",
                                         "TRACK AUDIO",
                                         "CATALOG 0000000000000",
                                         "FLAGS DCP PRE",
                                         "TITLE \"\xC3\x93l\xC3\xB6"
                                         "f \xE2\x80\x93 [0C2D0C21]\"",
                                         "PERFORMER \"Someone\"",
                                         "PERFORMER Unquoted",
                                         "TITLE \"\"",
                                         "TITLE \"\xFF\xFE broken \xC3\"",
                                         "\"",
                                         "FILE"};
  // 1500 rounds over three seeds damage each one 500 times.
  const Tally tally = RunImages("cue", {Seed("cue", "multi"), Seed("cue", "sound"), Seed("cue", "titled")}, 1500,
                                [&](const std::string& s, Random& r) { return MutateText(s, pool, r); });
  // Many must stay valid, or the reading paths go untested.
  EXPECT_GT(tally.opened, 100);
  // Too few refusals would mean the mutations hardly damage anything.
  EXPECT_GT(tally.refused, 100);
}

TEST(ImageFuzz, TocFiles) {
  // The CD_TEXT opening and its closing brace are separate entries, so a block can be left open or
  // closed without having begun.
  const std::vector<std::string> pool = {"TRACK AUDIO",
                                         "TRACK MODE1",
                                         "FILE \"be.bin\" 0",
                                         "FILE \"disc.bin\" SWAP #44 0 00:01:00",
                                         "START",
                                         "START 00:00:10",
                                         "PREGAP 00:00:05",
                                         "SILENCE 00:00:01",
                                         "ZERO MODE1 RW 00:00:01",
                                         "AUDIOFILE \"a.wav\" 0",
                                         "FILE \"fifo.bin\" 0",
                                         "FILE \"dir.bin\" 0",
                                         "FILE \"a.flac\" 0 99:59:74",
                                         "DATAFILE \"short.bin\"",
                                         "CD_TEXT {",
                                         "}",
                                         "INDEX 00:00:01",
                                         "\""};
  // Each of the three seeds gets 1000 rounds.
  const Tally tally = RunImages("toc", {Seed("toc", "raw"), Seed("toc", "wav"), Seed("toc", "mixed")}, 3000,
                                [&](const std::string& s, Random& r) { return MutateText(s, pool, r); });
  EXPECT_GT(tally.opened, 200);
  EXPECT_GT(tally.refused, 200);
}

// Binary images need no pool of lines. Four seeds share 3000 rounds, 750 each, and both outcomes
// must turn up more than 200 times.
TEST(ImageFuzz, NeroImages) {
  const Tally tally =
      RunImages("nrg", {Seed("nrg", "dao2"), Seed("nrg", "dao1"), Seed("nrg", "tao2"), Seed("nrg", "tao1")}, 3000,
                [](const std::string& s, Random& r) { return MutateBytes(s, r); });
  EXPECT_GT(tally.opened, 200);
  EXPECT_GT(tally.refused, 200);
}

}  // namespace
}  // namespace kestrel::platform::testing
