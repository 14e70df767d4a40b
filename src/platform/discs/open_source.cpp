/*
 * Turns the user's text into a disc source by trying the word demo, then a known image extension,
 * then a drive; when nothing fits, the result is null and error says why.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/discs/cdio_log.h"
#include "platform/discs/disc_source.h"

namespace kestrel::platform {

std::unique_ptr<DiscSource> OpenDiscSource(const std::string& what, std::string& error) {
  InstallCdioLogHandler();
  if (what.empty()) {
    error = "no disc source given";
    return nullptr;
  }
  if (what == "demo") return MakeDemoDisc();
  // Only this copy is lower-cased, so DISC.CUE matches while the opener still gets the name as
  // typed.
  std::string extension = std::filesystem::path(what).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (extension == ".cue") return OpenCueSheet(what, error);
  if (extension == ".toc") return OpenTocImage(what, error);
  if (extension == ".nrg") return OpenNrgImage(what, error);
  struct stat info {};
  const bool exists = ::stat(what.c_str(), &info) == 0;
  // Anything under /dev/ goes to the drive opener even when stat failed.
  if (what.starts_with("/dev/") || (exists && S_ISBLK(info.st_mode))) return OpenCdioDrive(what, error);
  error = exists ? "'" + what + "' is not a disc image: expected a .cue, .toc or .nrg file, a CD device or \"demo\""
                 : "no such file or device: '" + what + "'";
  return nullptr;
}

}  // namespace kestrel::platform
