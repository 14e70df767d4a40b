// The About and Settings dialog that takes the panel's place.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/context.h"

namespace kestrel::dialogs {

void AboutSettingsDialog(Context& ctx);
void SettingField(Context& ctx, int column, int rowOffset, std::string_view label, std::int16_t value);

}  // namespace kestrel::dialogs
