// The window's icon: the application icon as the desktop's icons render it,
// built into the program.
#pragma once

#include "platform/presenter/png_snapshot.h"

namespace kestrel::platform {

// Decoded once; empty should the built-in picture ever fail to decode.
const RgbaImage& WindowIcon();

}  // namespace kestrel::platform
