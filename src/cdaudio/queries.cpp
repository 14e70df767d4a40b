/*
 * Each query fills a small control block with its code in byte 0, sends it as an IOCTL Input
 * request and finds the answer in the same bytes. Disc info is stored in PlayerState.discInfo,
 * which bounds the track table search in TrackAtDiscTime, so that record and the table's starts
 * must be filled before ReadPosition can name a track. ReadDriveStatus and ReadTrackStart return
 * the decoded value and drop the request's status.
 */
#include "cdaudio/queries.h"

#include <array>

#include "cdaudio/control_block.h"
#include "cdaudio/device_request.h"
#include "cdaudio/disc_range.h"
#include "cdaudio/redbook.h"
#include "cdaudio/request_bytes.h"

namespace kestrel::cdaudio {

namespace {

namespace code {
constexpr std::uint8_t kDeviceStatus = 0x06;
constexpr std::uint8_t kAudioDiskInfo = 0x0A;
constexpr std::uint8_t kAudioTrackInfo = 0x0B;
constexpr std::uint8_t kAudioQChannelInfo = 0x0C;
}  // namespace code

// The disc-info block is PlayerState.discInfo itself, filled in place. Only
// the low three bytes of the lead-out are transferred; its top byte stays 0.
std::uint16_t SendAudioDiskInfo(Context& ctx) {
  DiscInfo& info = ctx.player.discInfo;
  info.code = code::kAudioDiskInfo;
  // The block starts from the current values, so bytes the driver leaves untouched are copied back
  // unchanged.
  std::array<std::uint8_t, 6> block{};
  block[0] = info.code;
  block[1] = info.firstTrack;
  block[2] = info.lastTrack;
  const auto leadOut = static_cast<std::uint32_t>(info.leadOut);
  block[3] = static_cast<std::uint8_t>(leadOut & 0xFF);
  block[4] = static_cast<std::uint8_t>((leadOut >> 8) & 0xFF);
  block[5] = static_cast<std::uint8_t>((leadOut >> 16) & 0xFF);

  const std::uint16_t status = SendControlBlock(ctx, command::kIoctlInput, block, block.size());

  info.code = block[0];
  info.firstTrack = block[1];
  info.lastTrack = block[2];
  info.leadOut = static_cast<RedBookAddress>(block[3] | (block[4] << 8) | (block[5] << 16));
  return status;
}

}  // namespace

std::uint16_t ReadDriveStatus(Context& ctx) {
  // A disc-changed answer is asked again just once; either way discInfo is refreshed as a side
  // effect of reading the status.
  if (IsDiscChangedAnswer(SendAudioDiskInfo(ctx))) SendAudioDiskInfo(ctx);

  std::array<std::uint8_t, 5> block{code::kDeviceStatus};
  SendControlBlock(ctx, command::kIoctlInput, block, block.size());
  // The high word of the device parameters is reserved.
  return static_cast<std::uint16_t>(GetLe32(block, 1) & 0xFFFF);
}

std::uint16_t ReadDiscInfo(Context& ctx) { return SendAudioDiskInfo(ctx); }

RedBookAddress ReadTrackStart(Context& ctx, std::uint8_t track) {
  std::array<std::uint8_t, 7> block{code::kAudioTrackInfo, track};
  SendControlBlock(ctx, command::kIoctlInput, block, block.size());
  // Bytes 2 to 5 are the address, frame first: 10h, 20h, 03h, 00h give 00032010h, which is
  // 3:32:16. An untouched block gives 0.
  return static_cast<RedBookAddress>(GetLe32(block, 2));
}

std::uint16_t ReadPosition(Context& ctx, std::int16_t& track, std::int16_t& trackMinutes, std::int16_t& trackSeconds,
                           std::int16_t& trackFrames, std::int16_t& discMinutes, std::int16_t& discSeconds,
                           std::int16_t& discFrames) {
  QChannelBlock block = QueryQChannel(ctx, 1);
  // These are stored even when the request fails, so only the returned status tells whether they
  // are an answer.
  trackMinutes = block.bytes[4];
  trackSeconds = block.bytes[5];
  trackFrames = block.bytes[6];
  discMinutes = block.bytes[8];
  discSeconds = block.bytes[9];
  discFrames = block.bytes[10];
  // The drive's own track byte is not trusted: the track follows from the disc time.
  track = TrackAtDiscTime(ctx, discMinutes, discSeconds, discFrames);
  return block.status;
}

QChannelBlock QueryQChannel(Context& ctx, std::uint8_t track) {
  QChannelBlock block;
  block.bytes[0] = code::kAudioQChannelInfo;
  block.bytes[1] = 1;  // control and ADR
  block.bytes[2] = track;
  block.status = SendControlBlock(ctx, command::kIoctlInput, block.bytes, block.bytes.size());
  return block;
}

std::uint8_t TrackAtDiscTime(const Context& ctx, std::int16_t minutes, std::int16_t seconds, std::int16_t frames) {
  const TrackRange range = TableTracks(ctx.player.discInfo);
  const FrameCount target = MsfToFrameCount(minutes, seconds, frames);
  int found = 0;  // before the first track, or no track in the table
  for (int i = range.first; i <= range.last; ++i) {
    // Stopping early relies on starts rising with the track number. With tracks 1 and 2 starting
    // at 0:02:00 (150 frames) and 3:00:00 (13500), a target of 13499 gives 1 and 13500 gives 2.
    if (RedBookToFrameCount(ctx.player.trackTable[i].start) > target) break;
    found = i;
  }
  return static_cast<std::uint8_t>(found);
}

}  // namespace kestrel::cdaudio
