#include "cdaudio/redbook.h"

namespace kestrel::cdaudio {
namespace {

constexpr std::int32_t kFramesPerSecond = 75;
constexpr std::int32_t kSecondsPerMinute = 60;

// Floor division, so a negative remainder carries into the next unit down.
constexpr std::int32_t FloorDiv(std::int32_t a, std::int32_t b) {
  std::int32_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// The same result as carrying one unit at a time, frames up, seconds up,
// frames down, seconds down, but without looping over large inputs.
void NormalizeMsf(std::int16_t& minutes, std::int16_t& seconds, std::int16_t& frames) {
  std::int32_t f = frames;
  std::int32_t s = seconds;
  std::int32_t m = minutes;
  const std::int32_t carry_seconds = FloorDiv(f, kFramesPerSecond);
  f -= carry_seconds * kFramesPerSecond;
  s += carry_seconds;
  const std::int32_t carry_minutes = FloorDiv(s, kSecondsPerMinute);
  s -= carry_minutes * kSecondsPerMinute;
  m += carry_minutes;
  minutes = static_cast<std::int16_t>(m);
  seconds = static_cast<std::int16_t>(s);
  frames = static_cast<std::int16_t>(f);
}

RedBookAddress MsfToRedBook(std::int16_t minutes, std::int16_t seconds, std::int16_t frames) {
  // Summed wide: extreme minutes would overflow a 32-bit product plus the rest.
  const std::int64_t sum = std::int64_t{minutes} * 65536 + std::int64_t{seconds} * 256 + frames;
  return static_cast<RedBookAddress>(static_cast<std::uint32_t>(sum));
}

FrameCount MsfToFrameCount(std::int16_t minutes, std::int16_t seconds, std::int16_t frames) {
  return std::int32_t{minutes} * kSecondsPerMinute * kFramesPerSecond + std::int32_t{seconds} * kFramesPerSecond +
         frames;
}

FrameCount RedBookToFrameCount(RedBookAddress address) {
  return MsfToFrameCount(RedBookMinute(address), RedBookSecond(address), RedBookFrame(address));
}

}  // namespace kestrel::cdaudio
