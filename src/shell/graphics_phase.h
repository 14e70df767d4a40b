// The two halves of the graphics phase around the main loop: the panel
// opened with the disc's state, and the shutdown back to the text screen with
// the closing lines.
#pragma once

#include "records/context.h"

namespace kestrel::shell {

void OpenPanel(Context& ctx);
void ClosePanel(Context& ctx);

}  // namespace kestrel::shell
