// libcdio and libcdio-paranoia handles, each owned by a move-only type. All
// of them are used on the drive thread only: libcdio is not thread-safe.
#pragma once

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <memory>

namespace kestrel::platform {

struct CdioDestroyer {
  void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
// Never pass an image's handle to cdio_eject_media: it frees the handle's
// insides and the later cdio_destroy frees them again.
using CdioHandle = std::unique_ptr<CdIo_t, CdioDestroyer>;

// A paranoia reader over a CdIo handle it does not own.
struct CddaCloser {
  void operator()(cdrom_drive_t* drive) const { cdio_cddap_close_no_free_cdio(drive); }
};
struct ParanoiaFreer {
  void operator()(cdrom_paranoia_t* paranoia) const { cdio_paranoia_free(paranoia); }
};
using CddaHandle = std::unique_ptr<cdrom_drive_t, CddaCloser>;
using ParanoiaHandle = std::unique_ptr<cdrom_paranoia_t, ParanoiaFreer>;

}  // namespace kestrel::platform
