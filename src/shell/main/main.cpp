#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/os/process_end.h"
#include "platform/system/command_line.h"
#include "platform/system/system.h"
#include "records/context.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  using namespace kestrel;
  const platform::CommandLine line = platform::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  for (const auto& note : line.notes) std::fprintf(stderr, "kstp: %s\n", note.c_str());
  if (line.error) {
    std::fprintf(stderr, "kstp: %s\n", line.error->c_str());
    return 2;
  }
  if (line.request == platform::CommandLine::Request::kVersion) {
    std::printf("kstp %s (Kestrel %s)\n", shell::VersionText().c_str(), KESTREL_PROJECT_VERSION);
    return 0;
  }
  platform::Environment env = platform::CaptureEnvironment();
  // A disc named on the command line goes into the drive, whatever KESTREL_CD says.
  if (line.drive) env.insert_or_assign("KESTREL_CD", *line.drive);

  std::unique_ptr<platform::System> system;
  try {
    system = platform::System::Create(line.program_args, env);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kstp: %s\n", e.what());
    return 2;
  }
  int code = 0;
  try {
    Context ctx(system->machine(), system->runtime(), system->graphics());
    code = shell::RunProgram(ctx);
  } catch (const platform::ProgramExit& exit) {
    code = exit.code;
    // The program's usage, then what only the Linux build offers.
    if (line.request == platform::CommandLine::Request::kHelp && code == 0) {
      for (const auto& help : platform::LinuxHelpLines()) system->runtime().WriteLn(help);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kstp: %s\n", e.what());
    code = 2;
  }
  system->runtime().Flush();
  system->Shutdown();
  // A recording cut short ended the player: that run did not do what it was asked.
  if (code == 0 && platform::FailedEndRequested()) code = 1;
  return code;
}
