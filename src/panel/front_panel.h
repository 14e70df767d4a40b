// The whole front panel, the volume bar and the play indicator.
#pragma once

#include <cstdint>

#include "records/context.h"

namespace kestrel::panel {

void DrawFrontPanel(Context& ctx);
void DrawVolumeBar(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                   std::int16_t level);
void DrawPlayIndicator(Context& ctx, std::uint8_t playing);

}  // namespace kestrel::panel
