// The libcdio handle, owned by a move-only type. It is used on the drive
// thread only: libcdio is not thread-safe.
#pragma once

#include <cdio/cdio.h>

#include <memory>

namespace kestrel::platform {

struct CdioDestroyer {
  void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
// Never pass an image's handle to cdio_eject_media: it frees the handle's
// insides and the later cdio_destroy frees them again.
using CdioHandle = std::unique_ptr<CdIo_t, CdioDestroyer>;

}  // namespace kestrel::platform
