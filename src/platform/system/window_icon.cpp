#include "platform/system/window_icon.h"

namespace kestrel::platform {

const RgbImage& WindowIcon() {
  static const RgbImage icon{
#include "window_icon_pixels.inc"
  };
  return icon;
}

}  // namespace kestrel::platform
