/*
 * Runs the three stages in order; the first two may end the program instead of returning.
 */
#include "shell/program.h"

namespace kestrel::shell {

int RunProgram(Context& ctx) {
  RunConsoleStart(ctx);
  RunStartupChecks(ctx);
  return RunGraphicsPhase(ctx);
}

}  // namespace kestrel::shell
