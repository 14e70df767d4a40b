// A modal OK / Cancel box that gives back the screen under it.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/context.h"

namespace kestrel::dialogs {

bool ConfirmDialog(Context& ctx, std::int16_t x, std::int16_t y, std::string_view title, std::string_view message);

}  // namespace kestrel::dialogs
