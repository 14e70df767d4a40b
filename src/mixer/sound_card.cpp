/*
 * Finds the card by trying a DSP reset at each candidate base port, then reads its version and the
 * CD volume from its mixer. The port that answers stays in the shared sound card state, and the
 * later DSP and mixer accesses are offsets from it, so ResetDsp has to succeed before they mean
 * anything. DetectSoundCard runs the whole sequence, stores the volume for the panel and prints
 * the report.
 */
#include "mixer/sound_card.h"

#include <string>

#include "cdaudio/hex_text.h"

namespace kestrel::mixer {

namespace {

// The probe covers 210h to 260h in steps of 10h, six ports; 270h itself is not tried and marks
// failure.
constexpr std::uint16_t kFirstBasePort = 0x210;
constexpr std::uint16_t kPastLastBasePort = 0x270;
constexpr std::uint16_t kPortStep = 0x10;
constexpr int kResetReads = 101;
constexpr int kStatusPolls = 65535;
constexpr int kPortWaitMs = 3;
constexpr std::uint8_t kResetAnswer = 0xAA;
constexpr std::uint8_t kVersionCommand = 0xE1;
constexpr std::uint8_t kCdVolumeRegister = 0x28;

// Uses the base port of the moment, so during the probe in ResetDsp it addresses the candidate
// being tried.
std::uint8_t In(Context& ctx, std::uint16_t offset) {
  return ctx.machine.ports().In(static_cast<std::uint16_t>(ctx.soundCard.sbBasePort + offset));
}

void Out(Context& ctx, std::uint16_t offset, std::uint8_t value) {
  ctx.machine.ports().Out(static_cast<std::uint16_t>(ctx.soundCard.sbBasePort + offset), value);
}

// The BLASTER variable's T digit names the card's category.
std::int16_t CardTypeFromBlaster(const std::string& blaster, std::int16_t current) {
  const auto t = blaster.find('T');
  if (t == std::string::npos || t + 1 >= blaster.size()) return current;
  // The digits are translated to the numbering of the report in DetectSoundCard: "T6" gives 4,
  // while '2' and '3' swap into 3 (Pro) and 2 (2.x). Without a usable digit the current type
  // stays.
  switch (blaster[t + 1]) {
    case '1':
      return 1;
    case '2':
      return 3;
    case '3':
      return 2;
    case '4':
      return 3;
    case '5':
      return 3;
    case '6':
      return 4;
    default:
      return current;
  }
}

}  // namespace

// Bit 7 of the write status is set while the DSP is busy. If it does not clear within the poll
// limit, the byte is dropped without notice to the caller.
void DspWrite(Context& ctx, std::uint8_t value) {
  for (int i = 0; i < kStatusPolls; ++i) {
    if ((In(ctx, 0x0C) & 0x80) == 0) {
      Out(ctx, 0x0C, value);
      return;
    }
  }
}

// Bit 7 of the status at 0Eh announces a byte to fetch at 0Ah. On a timeout the last status is
// returned, which the caller cannot tell from data.
std::uint8_t DspRead(Context& ctx) {
  std::uint8_t status = 0;
  for (int i = 0; i < kStatusPolls; ++i) {
    status = In(ctx, 0x0E);
    if ((status & 0x80) != 0) return In(ctx, 0x0A);
  }
  return status;
}

bool ResetDsp(Context& ctx) {
  SoundCardState& card = ctx.soundCard;
  card.sbCardType = 0;
  // The state field itself is the loop variable, because In and Out take their base from it. After
  // a failed probe it is left at 270h and the card type at 0.
  for (card.sbBasePort = kFirstBasePort; card.sbBasePort < kPastLastBasePort;
       card.sbBasePort = static_cast<std::uint16_t>(card.sbBasePort + kPortStep)) {
    // A DSP reset is a 1, a short wait and a 0; a DSP that is there then answers AAh.
    Out(ctx, 0x06, 1);
    ctx.runtime.Delay(kPortWaitMs);
    Out(ctx, 0x06, 0);
    std::uint8_t answer = 0;
    for (int i = 0; i < kResetReads; ++i) {
      answer = In(ctx, 0x0A);
      if (answer == kResetAnswer) break;
    }
    if (answer == kResetAnswer) break;
  }
  if (card.sbBasePort >= kPastLastBasePort) return false;
  // The version command yields two bytes, major first, so the order of the two reads matters.
  DspWrite(ctx, kVersionCommand);
  card.sbDspMajor = DspRead(ctx);
  card.sbDspMinor = DspRead(ctx);
  card.sbCardType = card.sbDspMajor;
  return true;
}

// The mixer is reached through an index port and a data port: the register number must be written
// before the data is touched.
std::uint8_t MixerRead(Context& ctx, std::uint8_t reg) {
  Out(ctx, 0x04, reg);
  ctx.runtime.Delay(kPortWaitMs);
  return In(ctx, 0x05);
}

void MixerWrite(Context& ctx, std::uint8_t reg, std::uint8_t value) {
  Out(ctx, 0x04, reg);
  ctx.runtime.Delay(kPortWaitMs);
  Out(ctx, 0x05, value);
  ctx.runtime.Delay(kPortWaitMs);
}

void DetectSoundCard(Context& ctx) {
  PlayerState& p = ctx.player;
  if (!ResetDsp(ctx)) {
    p.cdVolumeLeft = 0;
    p.cdVolumeRight = 0;
    return;
  }
  p.soundCardPresent = 1;
  const std::uint8_t v = MixerRead(ctx, kCdVolumeRegister);
  // One register holds both channels, left in the high nibble: C8h gives left 12 and right 8.
  p.cdVolumeLeft = static_cast<std::uint8_t>(v >> 4);
  p.cdVolumeRight = static_cast<std::uint8_t>(v & 0x0F);

  SoundCardState& card = ctx.soundCard;
  // A DSP major version above 4 has no name in the report below, so the BLASTER variable, if set,
  // may supply a type.
  if (card.sbCardType > 4) {
    if (auto blaster = ctx.runtime.GetEnv("BLASTER")) card.sbCardType = CardTypeFromBlaster(*blaster, card.sbCardType);
  }

  const std::string port = cdaudio::HexWord(card.sbBasePort);
  const std::string type = std::to_string(card.sbCardType);
  platform::Runtime& rt = ctx.runtime;
  switch (card.sbCardType) {
    case 0:
      break;
    case 1:
      rt.WriteLn("SoundBlaster 1.x detected at port " + port + "; DSP major version " + type + ".");
      rt.WriteLn(" Sorry no mixer available.");
      break;
    case 2:
      rt.WriteLn("SoundBlaster 2.x detected at port " + port + "; DSP major version " + type);
      break;
    case 3:
      rt.WriteLn("SoundBlaster Pro detected at port " + port + "; DSP major version " + type + ".");
      break;
    case 4:
      rt.WriteLn("SoundBlaster 16 detected at port " + port + "; DSP major version " + type + ".");
      break;
    default:
      rt.WriteLn("A SoundBlaster compatible card was detected at port " + port);
      break;
  }
  rt.WriteLn("CD Volume L:" + std::to_string(p.cdVolumeLeft) + " R:" + std::to_string(p.cdVolumeRight));
  p.volumeStep = card.sbCardType == 3 ? 2 : 1;
}

}  // namespace kestrel::mixer
