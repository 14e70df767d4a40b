#include "cdaudio/transport.h"

#include <algorithm>
#include <array>
#include <optional>

#include "cdaudio/control_block.h"
#include "cdaudio/device_request.h"
#include "cdaudio/disc_range.h"
#include "cdaudio/queries.h"
#include "cdaudio/redbook.h"
#include "cdaudio/request_bytes.h"

namespace kestrel::cdaudio {

namespace {

constexpr std::uint8_t kRedBookAddressing = 1;
constexpr std::uint8_t kEjectDisk = 0x00;
constexpr std::uint8_t kCloseTray = 0x05;

// PLAY AUDIO and SEEK go straight to the driver: their answers never touch
// PlayerState.discChanged.
std::uint16_t IssueLaidOut(Context& ctx, std::span<const std::uint8_t> bytes) {
  platform::RealModeMemory& memory = ctx.machine.memory();
  const platform::TransferBlock request(memory, static_cast<std::uint16_t>(bytes.size()));
  memory.Write(request.ptr(), bytes);
  return IssueDeviceRequest(ctx, request.ptr());
}

template <std::size_t N>
std::array<std::uint8_t, N> RequestHeader(std::uint8_t command) {
  std::array<std::uint8_t, N> bytes{};
  bytes[0] = kRequestHeaderBytes;  // 13 whatever the request's real size
  bytes[2] = command;
  bytes[13] = kRedBookAddressing;
  return bytes;
}

std::uint16_t SendPlayAudio(Context& ctx, RedBookAddress start, FrameCount frames) {
  auto bytes = RequestHeader<kPlayRequestBytes>(command::kPlayAudio);
  PutLe32(bytes, 14, static_cast<std::uint32_t>(start));
  PutLe32(bytes, 18, static_cast<std::uint32_t>(frames));
  return IssueLaidOut(ctx, bytes);
}

void SendTrayControl(Context& ctx, std::uint8_t code) {
  std::array<std::uint8_t, 1> block{code};
  SendControlBlock(ctx, command::kIoctlOutput, block, block.size());
}

// The row the commands act on: the current track, kept inside the disc's
// tracks that have a row; 0 when the disc has none.
int ActiveTrack(const Context& ctx) {
  const TrackRange range = TableTracks(ctx.player.discInfo);
  return range.Empty() ? 0 : range.Clamp(ctx.player.currentTrack);
}

// The running time within the track moved by a number of seconds. The sum is
// taken wide, so a large setting cannot overflow the 16-bit seconds.
MsfTime MovedBySeconds(const QChannelBlock& q, int deltaSeconds) {
  const int seconds = q.bytes[5] + deltaSeconds;
  int minutes = q.bytes[4] + seconds / 60;
  int rest = seconds % 60;
  if (rest < 0) {
    rest += 60;
    --minutes;
  }
  MsfTime t{static_cast<std::int16_t>(minutes), static_cast<std::int16_t>(rest), q.bytes[6]};
  NormalizeMsf(t.minutes, t.seconds, t.frames);
  return t;
}

// A press held while the drive passed into another track leaves the current
// track behind: the query's running time belongs to the track its disc time
// lies in, so that is the track to skip from.
int FollowDrive(Context& ctx, const QChannelBlock& q, int track) {
  const int playing = TrackAtDiscTime(ctx, q.bytes[8], q.bytes[9], q.bytes[10]);
  if (playing == 0 || playing == track) return track;
  ctx.player.currentTrack = static_cast<std::int16_t>(playing);
  return playing;
}

bool NotLaterThan(const MsfTime& t, const TrackRecord& row) {
  if (t.minutes != row.lengthMinutes) return t.minutes < row.lengthMinutes;
  if (t.seconds != row.lengthSeconds) return t.seconds < row.lengthSeconds;
  return t.frames <= row.lengthFrames;
}

}  // namespace

std::uint16_t PlayFromOffset(Context& ctx, std::int16_t minutes, std::int16_t seconds, std::int16_t frames) {
  const int track = ActiveTrack(ctx);
  if (track == 0) return kNotSent;
  const RedBookAddress trackStart = ctx.player.trackTable[track].start;
  MsfTime start{static_cast<std::int16_t>(RedBookMinute(trackStart) + minutes),
                static_cast<std::int16_t>(RedBookSecond(trackStart) + seconds),
                static_cast<std::int16_t>(RedBookFrame(trackStart) + frames)};
  NormalizeMsf(start.minutes, start.seconds, start.frames);

  const RedBookAddress leadOut = ctx.player.discInfo.leadOut;
  MsfTime remaining{static_cast<std::int16_t>(RedBookMinute(leadOut) - start.minutes),
                    static_cast<std::int16_t>(RedBookSecond(leadOut) - start.seconds),
                    static_cast<std::int16_t>(RedBookFrame(leadOut) - start.frames)};
  NormalizeMsf(remaining.minutes, remaining.seconds, remaining.frames);

  return SendPlayAudio(ctx, MsfToRedBook(start.minutes, start.seconds, start.frames),
                       MsfToFrameCount(remaining.minutes, remaining.seconds, remaining.frames));
}

std::uint16_t PlayTrackFrames(Context& ctx, std::uint8_t track, FrameCount frames) {
  return SendPlayAudio(ctx, ReadTrackStart(ctx, track), frames);
}

std::uint16_t SeekTo(Context& ctx, RedBookAddress address) {
  auto bytes = RequestHeader<kSeekRequestBytes>(command::kSeek);
  // Transfer address (14..17) and sector count (18..19) stay 0.
  PutLe32(bytes, 20, static_cast<std::uint32_t>(address));
  return IssueLaidOut(ctx, bytes);
}

void StopAudio(Context& ctx) { SendDeviceRequest(ctx, command::kStopAudio, platform::FarPtr{}, 0); }

void ResumePlay(Context& ctx) {
  if (ctx.player.trackMinute == 0 && ctx.player.trackSecond == 0) PlayFromOffset(ctx, 0, 0, 0);
  const std::uint16_t answer = SendDeviceRequest(ctx, command::kResumeAudio, platform::FarPtr{}, 0);
  // Nothing to resume: play the track from its start instead.
  if ((answer & 0x80FF) == (status::kError | status::kGeneralFailure)) PlayFromOffset(ctx, 0, 0, 0);
}

namespace {

// A hand-edited file may hold a time of zero or below: a skip would turn
// round and a scan would play nothing (or, as a negative frame count, the
// rest of the disc). Such a time counts as one second.
std::int16_t AtLeastOneSecond(std::int16_t seconds) { return seconds < 1 ? std::int16_t{1} : seconds; }

// Where a skip by `deltaSeconds` lands: the track the drive plays and the
// point within it, or nothing when no track is active or the position query
// goes unanswered (no position to skip from).
struct SkipAim {
  int track;
  MsfTime point;
};

std::optional<SkipAim> AimSkip(Context& ctx, int deltaSeconds) {
  const int track = ActiveTrack(ctx);
  if (track == 0) return std::nullopt;
  const QChannelBlock q = QueryQChannel(ctx, static_cast<std::uint8_t>(ctx.player.currentTrack & 0xFF));
  if ((q.status & status::kError) != 0) return std::nullopt;
  return SkipAim{FollowDrive(ctx, q, track), MovedBySeconds(q, deltaSeconds)};
}

}  // namespace

void EjectDisc(Context& ctx) { SendTrayControl(ctx, kEjectDisk); }

void CloseTray(Context& ctx) { SendTrayControl(ctx, kCloseTray); }

void SkipForward(Context& ctx, std::int16_t seconds) {
  const std::optional<SkipAim> aim = AimSkip(ctx, AtLeastOneSecond(seconds));
  if (!aim) return;
  const int track = aim->track;
  const MsfTime& p = aim->point;
  if (NotLaterThan(p, ctx.player.trackTable[track])) {
    StopAudio(ctx);
    PlayFromOffset(ctx, p.minutes, p.seconds, p.frames);
    return;
  }
  const TrackRange range = TableTracks(ctx.player.discInfo);
  ctx.player.currentTrack = static_cast<std::int16_t>(track + 1 > range.last ? range.first : track + 1);
  StopAudio(ctx);
  PlayFromOffset(ctx, 0, 0, 0);
}

void SkipBackward(Context& ctx, std::int16_t seconds) {
  const std::optional<SkipAim> aim = AimSkip(ctx, -AtLeastOneSecond(seconds));
  if (!aim) return;
  const int track = aim->track;
  const MsfTime& p = aim->point;
  if (p.minutes >= 0) {
    StopAudio(ctx);
    PlayFromOffset(ctx, p.minutes, p.seconds, p.frames);
    return;
  }
  const TrackRange range = TableTracks(ctx.player.discInfo);
  const int previous = track - 1 < range.first ? range.last : track - 1;
  ctx.player.currentTrack = static_cast<std::int16_t>(previous);
  StopAudio(ctx);
  // The new point lies as far before the previous track's end as p lies
  // before this track's start, whole seconds only; p.minutes is -1 for any
  // skip under a minute, and longer skips carry their extra minutes back.
  const TrackRecord& row = ctx.player.trackTable[previous];
  MsfTime q2{static_cast<std::int16_t>(row.lengthMinutes + p.minutes + 1),
             static_cast<std::int16_t>(row.lengthSeconds - (60 - p.seconds)), row.lengthFrames};
  NormalizeMsf(q2.minutes, q2.seconds, q2.frames);
  // A skip longer than the whole previous track starts it from the beginning.
  if (q2.minutes < 0) q2 = MsfTime{};
  PlayFromOffset(ctx, q2.minutes, q2.seconds, q2.frames);
}

void ScanTrack(Context& ctx) {
  const int track = ActiveTrack(ctx);
  if (track == 0) return;
  StopAudio(ctx);
  const TrackRecord& row = ctx.player.trackTable[track];
  SeekTo(ctx, row.start);
  // A track shorter than the scan time plays whole and no further: running
  // on into the next track would make the scan step over that track.
  const FrameCount length = MsfToFrameCount(row.lengthMinutes, row.lengthSeconds, row.lengthFrames);
  const FrameCount scan = AtLeastOneSecond(ctx.settings.scanTime) * FrameCount{75};
  PlayTrackFrames(ctx, static_cast<std::uint8_t>(track), std::min(scan, length));
}

}  // namespace kestrel::cdaudio
