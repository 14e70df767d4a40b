// Follows a press of a push button until every mouse button is released.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/context.h"

namespace kestrel::panel {

bool TrackButtonPress(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                      std::int16_t bevel, std::string_view label, std::string_view caption);

}  // namespace kestrel::panel
