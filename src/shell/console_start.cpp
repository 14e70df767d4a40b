/*
 * Prints the banner, then lets the first program argument decide: a help option prints the usage
 * and halts, "-sb-" skips the sound card check, and anything else runs it. The configuration file
 * is prepared last, so a help run ends before that step. The banner's credit is stored XORed with
 * its positions and restored just before printing.
 */
#include <array>
#include <cstdio>
#include <string_view>

#include "config/config_file.h"
#include "mixer/sound_card.h"
#include "shell/program.h"

namespace kestrel::shell {
namespace {

// Must equal the length of the credit text, since a longer text would be cut without a word.
constexpr std::size_t kCreditLength = 17;
using ScrambledCredit = std::array<char, kCreditLength>;

// Each character combined with its 1-based position; unscrambling applies the same rule.
consteval ScrambledCredit Scramble(std::string_view plain) {
  ScrambledCredit stored{};
  for (std::size_t i = 0; i < kCreditLength; ++i) {
    // XOR undoes itself: 't' (0x74) at position 1 is stored as 0x75, and 0x75 ^ 1 gives 0x74
    // again.
    stored[i] = static_cast<char>(plain[i] ^ static_cast<char>(i + 1));
  }
  return stored;
}

// Only the scrambled form goes into the program.
constexpr ScrambledCredit kStoredCredit = Scramble("the Kestrel team.");

constexpr std::array<std::string_view, 4> kUsageOptions = {"/?", "-?", "/h", "-h"};
constexpr std::array<std::string_view, 4> kUsageLines = {
    "Syntax: kstp.exe [options]",
    "Valid options:",
    " -h      This help",
    " -sb-    Disable SoundBlaster check",
};

}  // namespace

std::string VersionText() {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(kVersion));
  return text;
}

std::string BuildCreditText() {
  std::string credit(kCreditLength, ' ');
  for (std::size_t i = 0; i < kCreditLength; ++i) {
    credit[i] = static_cast<char>(kStoredCredit[i] ^ static_cast<char>(i + 1));
  }
  return credit;
}

void RunConsoleStart(Context& ctx) {
  auto& rt = ctx.runtime;
  ctx.versionText = VersionText();
  rt.WriteLn("kESTREl cd pLAYEr GREY HARBOUR edition v" + ctx.versionText + " by " + BuildCreditText());
  rt.WriteLn("Copyright (C) 2026 the Kestrel project. Free software (GPL 3 or later), no warranty.");
  rt.Delay(300);

  // Only the first argument counts and it must match exactly, so "-sb-" in second place has no
  // effect.
  const std::string first = rt.ParamStr(1);
  for (const auto option : kUsageOptions) {
    if (first != option) continue;
    for (const auto line : kUsageLines) rt.WriteLn(line);
    rt.Halt(0);
  }

  if (first == "-sb-") {
    rt.WriteLn("SoundBlaster Check Disabled");
    ctx.player.soundCardPresent = 0;
  } else {
    mixer::DetectSoundCard(ctx);
  }

  config::PrepareConfigFile(ctx, rt.ParamStr(0));
}

}  // namespace kestrel::shell
