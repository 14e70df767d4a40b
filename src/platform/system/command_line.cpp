#include "platform/system/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

namespace kestrel::platform {

namespace {

// The program's own options; it reads them only as the first argument.
constexpr std::array<std::string_view, 5> kDosOptions = {"/?", "-?", "/h", "-h", "-sb-"};

bool IsDosOption(std::string_view arg) {
  return std::find(kDosOptions.begin(), kDosOptions.end(), arg) != kDosOptions.end();
}

std::string Quoted(const std::string& arg) { return "'" + arg + "'"; }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& argv) {
  CommandLine line;
  line.program_args = argv;
  if (line.program_args.empty()) line.program_args.emplace_back("kstp");
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--help") {
      line.request = CommandLine::Request::kHelp;
      continue;
    }
    if (arg == "--version") {
      if (line.request != CommandLine::Request::kHelp) line.request = CommandLine::Request::kVersion;
      continue;
    }
    if (IsDosOption(arg)) {
      if (i != 1) line.notes.push_back("ignored " + Quoted(arg) + ": the options count only as the first argument");
      continue;
    }
    struct stat info {};
    if (arg.empty() || ::stat(arg.c_str(), &info) != 0) {
      line.notes.push_back("ignored " + Quoted(arg) + ": no such file or device, nor an option (see kstp --help)");
    } else if (S_ISDIR(info.st_mode)) {
      line.notes.push_back("ignored " + Quoted(arg) + ": a folder is not a disc image or a drive");
    } else if (line.drive) {
      line.notes.push_back("ignored " + Quoted(arg) + ": the drive already holds " + Quoted(*line.drive));
    } else {
      std::error_code ec;
      const auto absolute = std::filesystem::absolute(arg, ec);
      line.drive = ec ? arg : absolute.lexically_normal().string();
    }
  }
  if (line.request == CommandLine::Request::kHelp) line.program_args = {line.program_args.front(), "-h"};
  return line;
}

std::vector<std::string> LinuxHelpLines() {
  return {
      "",
      "On Linux, also:",
      "  kstp [option] IMAGE|DEVICE   play a disc image (.cue, .toc, .nrg) or a CD drive",
      "  kstp --help | --version",
      "Environment: KESTREL_CD (what is in the drive: demo, none, a device or an image),",
      "KESTREL_VIDEO (window or headless), KESTREL_SCALE, KESTREL_FRAME, KESTREL_SCRIPT,",
      "KESTREL_WAV, KESTREL_SB, KESTREL_MOUSE and KESTREL_HOME.",
      "More in the manual: man kstp",
  };
}

}  // namespace kestrel::platform
