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

#include "platform/mscdex/disc_source.h"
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

inline std::vector<std::int32_t> Starts(const Toc& toc) {
  std::vector<std::int32_t> starts;
  for (const TocTrack& t : toc.tracks) starts.push_back(t.start_lsn);
  return starts;
}

}  // namespace kestrel::platform::testing
