// Follows a press of a push button until every mouse button is released.
#pragma once

#include <cstdint>
#include <string_view>

#include "player/context.h"

namespace kestrel::player {

bool TrackButtonPress(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                      std::int16_t bevel, std::string_view label, std::string_view caption);

}  // namespace kestrel::player
