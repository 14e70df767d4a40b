// The program from its start on the console to its closing lines.
#pragma once

#include <string>

#include "records/context.h"

namespace kestrel::shell {

inline constexpr float kVersion = 1.0F;
// kVersion with two decimals, as the banner shows it: 1.00.
std::string VersionText();

// The 17-character credit of the banner, kept scrambled in the program.
std::string BuildCreditText();

// The console start: banner, usage, sound card check, configuration file.
// Returns normally when the program goes on; ends it (ProgramExit) otherwise.
void RunConsoleStart(Context& ctx);
// The four start-up checks; ends the program on the first that fails.
void RunStartupChecks(Context& ctx);
// The graphics phase, the main loop and the shutdown; returns the exit code.
int RunGraphicsPhase(Context& ctx);

// The whole program on an assembled machine; returns the exit code.
int RunProgram(Context& ctx);

}  // namespace kestrel::shell
