/*
 * Sorts the arguments in one pass into a request, a disc for the drive, notes on what was ignored
 * and at most one error. Options are matched by their text first; whatever remains is tried as a
 * path with stat, and the shape of the word matters only when that fails. Nothing is printed or
 * opened here: the caller gets it all in a CommandLine, whose program_args can then be given to
 * AsksForUsage.
 */
#include "platform/system/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace kestrel::platform {

namespace {

// The program's own options; it reads them only as the first argument.
constexpr std::array<std::string_view, 5> kDosOptions = {"/?", "-?", "/h", "-h", "-sb-"};
// The options above without "-sb-", which does not ask for the usage.
constexpr std::array<std::string_view, 4> kUsageOptions = {"/?", "-?", "/h", "-h"};

// The match is exact, case included, so "/H" is not an option here.
bool IsDosOption(std::string_view arg) {
  return std::find(kDosOptions.begin(), kDosOptions.end(), arg) != kDosOptions.end();
}

std::string Quoted(const std::string& arg) { return "'" + arg + "'"; }

// "-x", "--x" or "/x" with no further folder separator: the way a DOS
// program's options look, not a path.
bool LooksLikeAnOption(std::string_view arg) {
  // "/?" and "/dev" look like options; "/dev/sr0" has a second slash and does not. A lone "-" or
  // "/" is too short.
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  return arg.find('/', 1) == std::string_view::npos;
}

bool HasImageExtension(std::string_view arg) {
  // "a.CUE" has its dot at size minus 4, and its last three letters are lowered before the
  // comparison. The cast to unsigned char is needed because tolower is undefined for negative
  // values other than EOF.
  if (arg.size() < 4 || arg[arg.size() - 4] != '.') return false;
  std::string ext(arg.substr(arg.size() - 3));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "cue" || ext == "toc" || ext == "nrg";
}

// A folder path or an image's name: what the user meant as the disc.
bool LooksLikeADisc(std::string_view arg) {
  // The extension is asked first, so "/x.cue" is a disc although it is also shaped like an option.
  return HasImageExtension(arg) || (arg.find('/') != std::string_view::npos && !LooksLikeAnOption(arg));
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& argv) {
  CommandLine line;
  line.program_args = argv;
  if (line.program_args.empty()) line.program_args.emplace_back("kstp");
  // Starts at 1 to pass over the program's name. An argument ignored below still stays in
  // program_args, which was copied whole.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--help") {
      line.request = CommandLine::Request::kHelp;
      continue;
    }
    if (arg == "--version") {
      // Help wins over version in either order.
      if (line.request != CommandLine::Request::kHelp) line.request = CommandLine::Request::kVersion;
      continue;
    }
    if (IsDosOption(arg)) {
      if (i != 1) line.notes.push_back("ignored " + Quoted(arg) + ": the options count only as the first argument");
      continue;
    }
    struct stat info {};
    if (arg.empty() || ::stat(arg.c_str(), &info) != 0) {
      // Read before any other call can change it. An empty argument skips stat and leaves no cause
      // of its own, but it never looks like a disc, so the value goes unused.
      const int cause = errno;
      if (LooksLikeADisc(arg)) {
        // A disc named with a typo must not play another one in its place.
        if (!line.error) line.error = "cannot play " + Quoted(arg) + ": " + std::strerror(cause);
        continue;
      }
      line.notes.push_back("ignored " + Quoted(arg) + ": no such file or device, nor an option (see kstp --help)");
    } else if (S_ISDIR(info.st_mode)) {
      line.notes.push_back("ignored " + Quoted(arg) + ": a folder is not a disc image or a drive");
    } else if (line.drive) {
      // The first disc is kept. Reaching this branch means the path exists and is not a folder;
      // whether it is a playable image is not checked here.
      line.notes.push_back("ignored " + Quoted(arg) + ": the drive already holds " + Quoted(*line.drive));
    } else {
      std::error_code ec;
      const auto absolute = std::filesystem::absolute(arg, ec);
      // Normalising works on the text alone: in "/music", "x/../a.cue" becomes "/music/a.cue". If
      // the absolute path cannot be formed, the argument is kept as given.
      line.drive = ec ? arg : absolute.lexically_normal().string();
    }
  }
  // Done after the loop, so it replaces all other arguments wherever --help stood. front() is
  // valid because an empty list was given a name at the start.
  if (line.request == CommandLine::Request::kHelp) line.program_args = {line.program_args.front(), "-h"};
  return line;
}

// Only the argument at index 1 counts. A --help run also answers true, since its arguments were
// rewritten to "-h".
bool AsksForUsage(const std::vector<std::string>& program_args) {
  return program_args.size() > 1 &&
         std::find(kUsageOptions.begin(), kUsageOptions.end(), program_args[1]) != kUsageOptions.end();
}

// The options and image extensions named here repeat what ParseCommandLine and HasImageExtension
// accept, so a change there needs one here too.
std::vector<std::string> LinuxHelpLines() {
  return {
      "",
      "On Linux, also:",
      "  kstp [option] IMAGE|DEVICE   play a disc image (.cue, .toc, .nrg) or a CD drive",
      "  kstp --help | --version",
      "Environment:",
      "  KESTREL_CD       what is in the drive: demo, none, a device or an image",
      "  KESTREL_VIDEO    window or headless",
      "  KESTREL_SCALE    the window's scale, 1 to 8",
      "  KESTREL_FRAME    panel or screen: what the window shows",
      "  KESTREL_SCRIPT   a file of timed input",
      "  KESTREL_MPRIS    0 keeps the player off the session bus, 1 puts a scripted run on it",
      "  KESTREL_MOUSE    none: run as without a mouse driver",
      "  KESTREL_WAV      write what is played to this WAV file",
      "  KESTREL_SB       the sound card: none, or a DSP version such as 3.02",
      "  KESTREL_HOME     the folder for the configuration and the card's state",
      "  KESTREL_DEBUG    set: the CD library's messages go to standard error",
      "  KESTREL_LOOKUP   musicbrainz: look up a new disc's titles (off unless set, or Lookup= in kstp.INI)",
      "  KESTREL_MUSICBRAINZ   the lookup's service, http://host:port",
      "  KESTREL_SHUTDOWN_LIMIT   seconds a shutdown from outside may take, 2 by default",
      "  BLASTER          its T field names the card type of a DSP above version 4",
      "  XDG_CONFIG_HOME, HOME   where an installed player keeps its files",
      "More in the manual: man kstp",
  };
}

}  // namespace kestrel::platform
