// Tells the drive the titles the catalogue gives the loaded disc, one IOCTL
// Output "write device control string" (code 4) a title: byte 1 is 0 for the
// disc's title or the track's number, the bytes after it the title in UTF-8.
// The disc's title comes first and starts the disc's set. The drive keeps
// them with the disc, so what shows the player outside its panel names it as
// the panel does; a drive that does not know the string refuses it, which
// changes nothing.
#pragma once

#include "config/catalogue.h"
#include "records/context.h"

namespace kestrel::cdaudio {

void TellDriveTitles(Context& ctx, const config::CatalogueTitles& titles);

}  // namespace kestrel::cdaudio
