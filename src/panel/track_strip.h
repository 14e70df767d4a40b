// The strip of track numbers and the two title lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/context.h"

namespace kestrel::panel {

void DrawTrackStrip(Context& ctx);
void DrawTrackNumber(Context& ctx, std::int16_t n, std::int16_t colour);
void WriteTitleLine(Context& ctx, std::int16_t row, std::string_view text, std::int16_t colour);
void DrawTitles(Context& ctx);

}  // namespace kestrel::panel
