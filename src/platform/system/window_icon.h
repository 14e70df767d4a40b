// The window's icon: the panel's disc logo, as the desktop's icons draw it,
// built into the program (see make_icons --pixels).
#pragma once

#include "platform/presenter/png_snapshot.h"

namespace kestrel::platform {

const RgbImage& WindowIcon();

}  // namespace kestrel::platform
