// The transport commands: play, stop (also pause), resume, seek, eject and
// close, the skips by seconds and the scan of a track's first seconds.
#pragma once

#include <cstdint>

#include "records/context.h"

namespace kestrel::cdaudio {

// What PlayFromOffset returns when it sent nothing because the disc has no
// track with a row in the table: the error bit with no driver error code.
inline constexpr std::uint16_t kNotSent = 0x8000;

// The commands act on PlayerState.currentTrack kept inside the disc's tracks
// that have a row in the table; with no such track they send nothing.

std::uint16_t PlayFromOffset(Context& ctx, std::int16_t minutes, std::int16_t seconds, std::int16_t frames);
std::uint16_t PlayTrackFrames(Context& ctx, std::uint8_t track, FrameCount frames);
std::uint16_t SeekTo(Context& ctx, RedBookAddress address);
void StopAudio(Context& ctx);
void ResumePlay(Context& ctx);
void EjectDisc(Context& ctx);
void CloseTray(Context& ctx);
void SkipForward(Context& ctx, std::int16_t seconds);
void SkipBackward(Context& ctx, std::int16_t seconds);
void ScanTrack(Context& ctx);

}  // namespace kestrel::cdaudio
