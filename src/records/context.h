// Everything the program's operations work on: the live state, the settings
// and configuration file, the palette shadow, the sound card's state, and the
// machine seam (interrupts, memory, ports), the runtime and the graphics
// library. One context lives in main; a test builds a fresh one.
#pragma once

#include <string>

#include "platform/graphics/graphics.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "records/palette_shadow.h"
#include "records/player_state.h"
#include "records/settings.h"
#include "records/sound_card_state.h"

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
