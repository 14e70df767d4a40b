// The keyboard's media keys, which the host hands to whoever serves the
// desktop's media controls: they act as the same requests from the desktop.
#pragma once

namespace kestrel::platform {

enum class MediaKey { kPlayPause, kStop, kNext, kPrevious };

}  // namespace kestrel::platform
