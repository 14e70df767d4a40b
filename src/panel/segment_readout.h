// Seven-segment digits: every segment drawn, lit or in the unlit colour.
#pragma once

#include <cstdint>

#include "records/context.h"

namespace kestrel::panel {

void DrawSegmentDigit(Context& ctx, std::int16_t x, std::int16_t y, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                      std::uint8_t d, std::uint8_t e, std::uint8_t f, std::uint8_t g, std::int16_t litColour);
void DrawSegmentNumber(Context& ctx, std::int16_t x, std::int16_t y, std::int16_t value, std::int16_t litColour,
                       std::uint8_t leadingZero);
void DrawReadoutColon(Context& ctx, std::int16_t x, std::int16_t y, std::uint8_t lit);

}  // namespace kestrel::panel
