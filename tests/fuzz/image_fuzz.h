// Opening disc images from any bytes, for the libFuzzer targets and the
// seeded fuzz tests alike: a folder holding every kind of file a FILE line
// may name (raw little- and big-endian, WAVE, FLAC, AIFF, a FIFO, a folder,
// a short file), and the checks every opened disc must pass.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "discs/image_fixture.h"
#include "platform/discs/cue_parse.h"
#include "platform/discs/cue_source.h"
#include "platform/discs/disc_source.h"
#include "platform/discs/image_layout.h"

namespace kestrel::fuzz {

namespace images = ::kestrel::platform::testing;

class ImageFolder {
 public:
  ImageFolder() {
    images::WriteBytes(dir_ / "disc.bin", images::ToBytes(images::SectorSamples(0, 400)));
    images::WriteBytes(dir_ / "be.bin", images::ToBytes(images::SectorSamples(0, 300), true));
    images::WriteBytes(dir_ / "short.bin", std::vector<std::uint8_t>(1001, 7));
    images::WriteSoundFile(dir_ / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, images::SectorSamples(0, 120));
    images::WriteSoundFile(dir_ / "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, images::SectorSamples(0, 90));
    images::WriteSoundFile(dir_ / "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, images::SectorSamples(0, 80));
    ::mkfifo((dir_ / "fifo.bin").c_str(), 0600);
    std::filesystem::create_directories(dir_.path() / "dir.bin");
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  images::TempDir dir_;
};

// Ends the process, as a fuzzer expects of a broken promise.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// The promises of an opened disc: a TOC a CD can have, and reads that stay
// inside it and end at its lead-out.
inline void CheckDisc(platform::DiscSource& source) {
  const platform::Toc& toc = source.toc();
  Require(!toc.tracks.empty() && toc.tracks.size() <= 99, "1 to 99 tracks");
  Require(toc.first_track == toc.tracks.front().number && toc.last_track == toc.tracks.back().number,
          "first and last track are the table's");
  for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
    Require(toc.tracks[i].number >= 1 && toc.tracks[i].number <= 99, "track numbers 1 to 99");
    Require(i == 0 || toc.tracks[i].number == toc.tracks[i - 1].number + 1, "numbers rise by one");
    Require(i == 0 || toc.tracks[i].start_lsn > toc.tracks[i - 1].start_lsn, "tracks in order");
  }
  Require(toc.tracks.front().start_lsn >= 0, "the first track is in the program area");
  Require(toc.leadout_lsn > toc.tracks.back().start_lsn && toc.leadout_lsn <= platform::kLastCdLsn,
          "a lead-out after the last track and within 99:59:74");
  const platform::DiscTitles titles = source.titles();
  for (std::size_t i = 0; i < titles.tracks.size(); ++i) {
    const platform::TrackTitles& t = titles.tracks[i];
    Require(t.number >= toc.first_track && t.number <= toc.last_track, "titles belong to the disc's tracks");
    Require(i == 0 || t.number > titles.tracks[i - 1].number, "titles in track order, once each");
    Require(!t.title.empty() || !t.performer.empty(), "only tracks that carry titles are listed");
  }
  std::vector<std::uint8_t> buffer(6 * platform::kSectorBytes);
  for (const platform::TocTrack& t : toc.tracks) source.ReadAudio(t.start_lsn - 1, 6, buffer);
  Require(source.ReadAudio(toc.leadout_lsn - 2, 6, buffer), "the disc's last sectors read");
  Require(!source.ReadAudio(toc.leadout_lsn, 6, buffer), "nothing reads past the lead-out");
  for (std::uint8_t b : buffer) Require(b == 0, "past the lead-out is silence");
}

// Opens `bytes` as an image named fuzz.`extension` in `folder`; empty when
// it opened (and passed the checks), else the message. A cue sheet is
// parsed here with libcue when `cue_in_process`, else as the player does.
inline std::string OpenImage(const ImageFolder& folder, const std::string& extension, std::string_view bytes,
                             bool cue_in_process) {
  const std::string path = folder / ("fuzz." + extension);
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    Require(out != nullptr, "the image can be written");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  std::string error;
  std::unique_ptr<platform::DiscSource> source;
  if (extension == "cue" && cue_in_process) {
    source = platform::OpenCueSheetWith(
        path,
        [](const std::string& text, platform::CueParsedSheet& sheet, std::string&) {
          return platform::ParseCueSheetHere(text, sheet);
        },
        error);
  } else {
    source = platform::OpenDiscSource(path, error);
  }
  if (source == nullptr) {
    Require(!error.empty(), "a refusal says why");
    return error;
  }
  CheckDisc(*source);
  return {};
}

}  // namespace kestrel::fuzz
