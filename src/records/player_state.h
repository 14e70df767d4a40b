// The player's live state: one record for the whole run, read and written
// directly by the operations that name its members.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrel {

using RedBookAddress = std::int32_t;  // frame, second, minute, 0 (little-endian bytes)
using FrameCount = std::int32_t;      // 75 frames to the second

// Texts are at most 255 characters; longer ones are cut.
inline constexpr std::size_t kMaxText = 255;
inline std::string CutText(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

struct TrackRecord {
  RedBookAddress start = 0;
  std::int16_t lengthMinutes = 0;
  std::int16_t lengthSeconds = 0;
  std::int16_t lengthFrames = 0;
  std::string title;
};

// Rows 1 to 99, indexed by track number, so every track of a real disc has a row.
inline constexpr int kFirstTrackRow = 1;
inline constexpr int kLastTrackRow = 99;

struct TrackTable {
  std::array<TrackRecord, kLastTrackRow + 1> rows{};  // row 0 unused

  static constexpr bool HasRow(int track) { return track >= kFirstTrackRow && track <= kLastTrackRow; }
  // Indexes outside the table land on row 0, which stands for "no track".
  TrackRecord& operator[](int track) { return rows[HasRow(track) ? static_cast<std::size_t>(track) : 0]; }
  const TrackRecord& operator[](int track) const { return rows[HasRow(track) ? static_cast<std::size_t>(track) : 0]; }
};

// Also the bytes of the Audio Disk Info control block.
struct DiscInfo {
  std::uint8_t code = 0;
  std::uint8_t firstTrack = 0;
  std::uint8_t lastTrack = 0;
  RedBookAddress leadOut = 0;
};

namespace play_mode {
inline constexpr std::uint8_t kNormal = 1;
inline constexpr std::uint8_t kRepeat = 2;
inline constexpr std::uint8_t kScan = 5;
}  // namespace play_mode

struct PlayerState {
  std::uint8_t cdVolumeLeft = 0;
  std::uint8_t cdVolumeRight = 0;
  std::uint8_t mousePresent = 0;
  std::int16_t mouseButtonCount = 0;
  std::int16_t mouseX = 0;
  std::int16_t mouseY = 0;
  std::uint8_t discChanged = 0;
  std::uint8_t discPresent = 0;
  std::uint8_t paused = 0;
  std::int16_t panelX = 0;
  std::int16_t panelY = 0;
  std::string discId;
  std::uint8_t playMode = 0;
  std::uint8_t repeatTrack = 0;
  std::uint8_t soundCardPresent = 0;
  std::uint8_t fadeInPending = 0;
  std::int16_t volumeStep = 0;
  std::int16_t trackMinute = 0;
  std::int16_t trackSecond = 0;
  std::int16_t trackFrame = 0;
  std::int16_t discMinute = 0;
  std::int16_t discSecond = 0;
  std::int16_t discFrame = 0;
  std::uint16_t positionStatus = 0;
  std::uint16_t previousPositionStatus = 0;
  std::int16_t positionTrack = 0;
  std::uint8_t liveReadout = 0;
  std::int16_t driveNumber = 0;
  TrackTable trackTable;
  DiscInfo discInfo;
  std::string discTitle;
  std::int16_t currentTrack = 0;
};

}  // namespace kestrel
