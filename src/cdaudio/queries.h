// The status, disc and position questions to the drive (IOCTL Input).
#pragma once

#include <array>
#include <cstdint>

#include "records/context.h"

namespace kestrel::cdaudio {

namespace device_status {
inline constexpr std::uint16_t kDoorOpen = 0x0001;
inline constexpr std::uint16_t kNoDisc = 0x0800;
}  // namespace device_status

std::uint16_t ReadDriveStatus(Context& ctx);
std::uint16_t ReadDiscInfo(Context& ctx);
RedBookAddress ReadTrackStart(Context& ctx, std::uint8_t track);
std::uint16_t ReadPosition(Context& ctx, std::int16_t& track, std::int16_t& trackMinutes, std::int16_t& trackSeconds,
                           std::int16_t& trackFrames, std::int16_t& discMinutes, std::int16_t& discSeconds,
                           std::int16_t& discFrames);
// The highest track of the table whose start is at or before the disc time; 0
// for a time before the disc's first track or when no track has a row.
std::uint8_t TrackAtDiscTime(const Context& ctx, std::int16_t minutes, std::int16_t seconds, std::int16_t frames);

// One Audio Q-Channel Info exchange (the block sent with the given track
// number) with its answer as the driver left it.
struct QChannelBlock {
  std::array<std::uint8_t, 11> bytes{};
  std::uint16_t status = 0;
};
QChannelBlock QueryQChannel(Context& ctx, std::uint8_t track);

}  // namespace kestrel::cdaudio
