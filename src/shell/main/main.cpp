#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/host/process_end.h"
#include "platform/system/system.h"
#include "records/context.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  using namespace kestrel;
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<platform::System> system;
  try {
    system = platform::System::Create(args, platform::CaptureEnvironment());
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
