// The command line a Linux user expects, around the DOS one. The program
// itself still sees every argument as given and looks only at the first
// (-h, -?, /h, /?, -sb-). Beside that: --help and --version, and an argument
// that names an existing file or device is the disc for the drive, as
// KESTREL_CD would name it. An argument shaped as a disc (a path, or a name
// ending .cue, .toc or .nrg) that names nothing is an error; whatever else is
// given (another word, an option-like one, a folder, a second disc) is
// ignored, with a note.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrel::platform {

struct CommandLine {
  enum class Request { kRun, kHelp, kVersion };
  Request request = Request::kRun;
  // The arguments the program gets (argument zero first): those given, or
  // for --help the program's own usage option.
  std::vector<std::string> program_args;
  // The image or device for the drive, made absolute.
  std::optional<std::string> drive;
  // One line each for stderr: what was ignored, and why.
  std::vector<std::string> notes;
  // Set when the command line cannot be run: the one line to say.
  std::optional<std::string> error;
};

CommandLine ParseCommandLine(const std::vector<std::string>& argv);

// Whether the program will only print its usage for these arguments
// (argument zero first): then nothing is to be made on disk.
bool AsksForUsage(const std::vector<std::string>& program_args);

// The lines --help prints after the program's own usage.
std::vector<std::string> LinuxHelpLines();

}  // namespace kestrel::platform
