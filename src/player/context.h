// Everything the program's operations work on: the live state, the settings
// and configuration file, the palette shadow, the sound card's state, and the
// machine seam (interrupts, memory, ports), the runtime and the graphics
// library. One context lives in main; a test builds a fresh one.
#pragma once

#include <string>

#include "config/settings.h"
#include "mixer/sound_card_state.h"
#include "panel/palette_shadow.h"
#include "platform/graphics/graphics.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "player/player_state.h"

namespace kestrel {

struct Context {
  Context(platform::Machine& m, platform::Runtime& rt, platform::Graphics& g) : machine(m), runtime(rt), gfx(g) {}

  PlayerState player;
  config::Settings settings;
  config::ConfigBinding config;
  panel::PaletteShadow paletteShadow;
  mixer::SoundCardState soundCard;
  std::string versionText = "1.00";

  platform::Machine& machine;
  platform::Runtime& runtime;
  platform::Graphics& gfx;
};

}  // namespace kestrel
