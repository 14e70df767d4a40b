// CD-Text as a drive returns it (packs of 18 bytes), decoded by libcdio and
// turned into the titles the disc carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/discs/cdio_text.h"

namespace kestrel::platform::testing {
namespace {

// The packs of one language block in ISO 8859-1, as the Red Book's CD-Text
// lays them out: type, track, sequence number, character position, 12 text
// bytes, CRC; then the three size-information packs.
class CdTextPacks {
 public:
  // texts[k]: the text of track k (0: the disc).
  void Add(std::uint8_t type, const std::vector<std::string>& texts) {
    // Each text's bytes with their track number, all in one run. Every text ends in a NUL, so an
    // empty one still takes a byte and the tracks after it keep their place.
    std::vector<std::pair<int, char>> bytes;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      for (char c : texts[k]) bytes.emplace_back(static_cast<int>(k), c);
      bytes.emplace_back(static_cast<int>(k), '\0');
    }
    for (std::size_t at = 0; at < bytes.size(); at += 12) {
      int position = 0;
      // Counts the bytes of this track's text that went into earlier packs. In the 0x80 texts
      // below, the disc title takes 11 bytes with its NUL, so the second pack starts at the second
      // letter of track 1 and gets position 1. The field stops at 15.
      for (std::size_t k = at; k > 0 && bytes[k - 1].first == bytes[at].first; --k) ++position;
      std::vector<std::uint8_t> pack = {type, static_cast<std::uint8_t>(bytes[at].first), 0,
                                        static_cast<std::uint8_t>(std::min(position, 15))};
      for (std::size_t i = 0; i < 12; ++i) pack.push_back(at + i < bytes.size() ? bytes[at + i].second : 0);
      Put(pack);
      // The type has to lie in 0x80 to 0x8F, or the index leaves the array.
      ++counts_[type - 0x80];
    }
  }

  // Call it once, after the last Add: it copies the pack counts into the block, and its own packs
  // are appended to the same data.
  std::vector<std::uint8_t> Finish(int first_track, int last_track) {
    std::uint8_t info[36] = {};
    info[0] = 0x00;  // ISO 8859-1
    info[1] = static_cast<std::uint8_t>(first_track);
    info[2] = static_cast<std::uint8_t>(last_track);
    counts_[0x0F] = 3;
    for (int i = 0; i < 16; ++i) info[4 + i] = static_cast<std::uint8_t>(counts_[i]);
    // The three packs below take sequence_, sequence_ + 1 and sequence_ + 2. With 4 title and 3
    // performer packs before them these are 7, 8 and 9.
    info[20] = static_cast<std::uint8_t>(sequence_ + 2);  // the block's last sequence number
    info[28] = 0x09;                                      // English
    for (int k = 0; k < 3; ++k) {
      // In a size-information pack the track byte says which 12-byte third of info follows.
      std::vector<std::uint8_t> pack = {0x8F, static_cast<std::uint8_t>(k), 0, 0};
      pack.insert(pack.end(), info + 12 * k, info + 12 * k + 12);
      Put(pack);
    }
    return data_;
  }

 private:
  void Put(std::vector<std::uint8_t> pack) {
    // The number has to be in place before the CRC is taken, because the CRC covers all 16 bytes
    // before it.
    pack[2] = static_cast<std::uint8_t>(sequence_++);
    std::uint16_t crc = 0;
    for (std::uint8_t byte : pack) {
      crc ^= static_cast<std::uint16_t>(byte << 8);
      for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    // The CRC (polynomial 0x1021, starting from 0) is stored inverted, high byte first.
    crc = static_cast<std::uint16_t>(~crc);
    pack.push_back(static_cast<std::uint8_t>(crc >> 8));
    pack.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    data_.insert(data_.end(), pack.begin(), pack.end());
  }

  std::vector<std::uint8_t> data_;
  int sequence_ = 0;
  int counts_[16] = {};
};

// Has two tracks while the packs describe three, so the texts of track 3 must be dropped.
Toc TracksOneAndTwo() {
  Toc toc;
  toc.first_track = 1;
  toc.last_track = 2;
  toc.tracks = {{1, 0, true}, {2, 300, true}};
  toc.leadout_lsn = 600;
  return toc;
}

TEST(CdText, GivesTheDiscsAndItsTracksTitlesInUtf8) {
  CdTextPacks packs;
  packs.Add(0x80, {"Vi\xF0 og vi\xF0", "Innundir sk\xEDnni", "", "Not on the disc"});
  // The literal is split because the f after \xF6 would otherwise be read as another hex digit.
  packs.Add(0x81, {"\xD3l\xF6"
                   "f Arnalds",
                   "", "K\xEDra Brekkan", "Nobody"});
  std::vector<std::uint8_t> data = packs.Finish(1, 3);
  cdtext_t* text = cdtext_init();
  ASSERT_EQ(cdtext_data_init(text, data.data(), data.size()), 0);

  const DiscTitles titles = CdTextTitles(text, TracksOneAndTwo());
  // Destroyed before the checks, so the titles must hold their own copies of the strings.
  cdtext_destroy(text);
  EXPECT_EQ(titles.title, "Vi\xC3\xB0 og vi\xC3\xB0");
  EXPECT_EQ(titles.performer,
            "\xC3\x93l\xC3\xB6"
            "f Arnalds");
  ASSERT_EQ(titles.tracks.size(), 2u) << "track 3 is not on the disc";
  EXPECT_EQ(titles.tracks[0].number, 1);
  EXPECT_EQ(titles.tracks[0].title, "Innundir sk\xC3\xADnni");
  EXPECT_EQ(titles.tracks[0].performer, "");
  EXPECT_EQ(titles.tracks[1].number, 2);
  EXPECT_EQ(titles.tracks[1].title, "");
  EXPECT_EQ(titles.tracks[1].performer, "K\xC3\xADra Brekkan");
}

TEST(CdText, NoneGivesNoTitles) { EXPECT_TRUE(CdTextTitles(nullptr, TracksOneAndTwo()).empty()); }

}  // namespace
}  // namespace kestrel::platform::testing
