// Small disc images written by the tests into a temporary folder. Every
// stereo frame encodes where it sits on the disc (left = sector, right =
// frame within the sector), so a read shows exactly which sectors it got.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/discs/disc_source.h"
#include "support/temp_folder.h"

namespace kestrel::platform::testing {

inline constexpr int kFramesPerSector = kSectorBytes / 4;

struct TempDir : ::kestrel::testing_support::TempFolder {
  TempDir() : TempFolder("kestrel-discs") {}
};

// Samples of sectors [first, first + count) of the disc, as int16 pairs.
inline std::vector<std::int16_t> SectorSamples(int first, int count) {
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<std::size_t>(count) * kFramesPerSector * 2);
  for (int sector = first; sector < first + count; ++sector) {
    for (int frame = 0; frame < kFramesPerSector; ++frame) {
      samples.push_back(static_cast<std::int16_t>(sector));
      samples.push_back(static_cast<std::int16_t>(frame));
    }
  }
  return samples;
}

inline std::vector<std::uint8_t> ToBytes(const std::vector<std::int16_t>& samples, bool big_endian = false) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto v = static_cast<std::uint16_t>(s);
    const auto lo = static_cast<std::uint8_t>(v & 0xFF);
    const auto hi = static_cast<std::uint8_t>(v >> 8);
    bytes.push_back(big_endian ? hi : lo);
    bytes.push_back(big_endian ? lo : hi);
  }
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// A sound file through libsndfile: `format` such as SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline void WriteSoundFile(const std::string& path, int format, const std::vector<std::int16_t>& samples,
                           int rate = 44100, int channels = 2) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  EXPECT_EQ(sf_writef_short(file, samples.data(), frames), frames);
  sf_close(file);
}

// Reads sectors through the source; fails the test when ReadAudio says false.
inline std::vector<std::uint8_t> Read(DiscSource& source, std::int32_t lsn, int count, bool expect_ok = true) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * kSectorBytes, 0xAA);
  EXPECT_EQ(source.ReadAudio(lsn, count, out), expect_ok) << "lsn " << lsn << " count " << count;
  return out;
}

inline std::vector<std::uint8_t> Silence(int sectors) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(sectors) * kSectorBytes, 0);
}

// A Nero image of the numbered samples, written as Nero writes one: the data
// (every track's pregap, then its sectors), the chunk list, the footer.
// Version 2 has NER5, DAOX or ETN2 and 64-bit offsets; version 1 has NERO,
// DAOI or ETNF and 32-bit ones. The data's sectors are numbered from 0 in file
// order, so track 1's pregap holds sectors 0 .. pregap - 1 and LSN 0 is the
// sector after it.
struct NrgTrackSpec {
  int sectors = 0;
  int pregap_sectors = 0;
  bool audio = true;
};
inline std::vector<std::uint8_t> NrgImage(const std::vector<NrgTrackSpec>& tracks, int version = 2,
                                          bool track_at_once = false, int first_number = 1) {
  std::vector<std::uint8_t> image;
  auto put = [&](std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) image.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  auto put_text = [&](const char* text) { image.insert(image.end(), text, text + 4); };
  struct Offsets {
    std::uint64_t index0, index1, end;
  };
  std::vector<Offsets> offsets;
  int sector = 0;
  for (const NrgTrackSpec& t : tracks) {
    Offsets o{image.size(), 0, 0};
    const std::vector<std::uint8_t> pregap = ToBytes(SectorSamples(sector, t.pregap_sectors));
    image.insert(image.end(), pregap.begin(), pregap.end());
    o.index1 = image.size();
    const std::vector<std::uint8_t> data = ToBytes(SectorSamples(sector + t.pregap_sectors, t.sectors));
    image.insert(image.end(), data.begin(), data.end());
    o.end = image.size();
    sector += t.pregap_sectors + t.sectors;
    offsets.push_back(o);
  }
  const std::uint64_t list = image.size();
  const int width = version == 2 ? 8 : 4;
  if (track_at_once) {
    put_text(version == 2 ? "ETN2" : "ETNF");
    put(tracks.size() * (version == 2 ? 32u : 20u), 4);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      put(offsets[i].index0, width);
      put(offsets[i].end - offsets[i].index0, width);
      put(tracks[i].audio ? 7 : 6, 4);
      put(0, 4);
      put(0, version == 2 ? 8 : 4);
    }
  } else {
    const std::size_t entry = version == 2 ? 42 : 30;
    const std::uint64_t size = 22 + entry * tracks.size();
    put_text(version == 2 ? "DAOX" : "DAOI");
    put(size, 4);
    put(size, 4);
    image.insert(image.end(), 14, 0);  // UPC and a pad byte
    put(0, 2);                         // TOC type
    put(static_cast<std::uint64_t>(first_number), 1);
    put(static_cast<std::uint64_t>(first_number) + tracks.size() - 1, 1);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      image.insert(image.end(), 12, 0);  // ISRC
      put(2352, 2);
      put(tracks[i].audio ? 0x07000001 : 0x06000001, 4);  // audio, or raw mode 2 data
      put(offsets[i].index0, width);
      put(offsets[i].index1, width);
      put(offsets[i].end, width);
    }
  }
  put_text("END!");
  put(0, 4);
  put_text(version == 2 ? "NER5" : "NERO");
  put(list, width);
  return image;
}

inline std::vector<std::int32_t> Starts(const Toc& toc) {
  std::vector<std::int32_t> starts;
  for (const TocTrack& t : toc.tracks) starts.push_back(t.start_lsn);
  return starts;
}

}  // namespace kestrel::platform::testing
