// The compact disc logo, from strokes and single pixels.
#pragma once

#include <cstdint>

#include "records/context.h"

namespace kestrel::panel {

void DrawDiscLogo(Context& ctx, std::int16_t x, std::int16_t y);

}  // namespace kestrel::panel
