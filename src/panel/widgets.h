// Bevelled push buttons and the raised, sunken and titled frames.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/context.h"

namespace kestrel::panel {

// A nonzero raised gives the released look, zero the pressed one. To switch looks in place, repeat
// the call with the same geometry and texts.
void DrawButton(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                std::int16_t bevel, std::uint8_t raised, std::string_view label, std::string_view caption);
// The depth counts the dark lines at the right and bottom.
void DrawRaisedFrame(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::int16_t depth);
void DrawSunkenFrame(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::int16_t depth);
// The title is centred on nothing: it starts 9 pixels from x, whatever the width.
void DrawTitledFrame(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                     std::string_view title);

}  // namespace kestrel::panel
