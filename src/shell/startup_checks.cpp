/*
 * Checks the graphics driver, the fonts, the mouse and the CD drive in that order and ends the
 * program at the first that fails. What it learns about mouse and drive is kept in the player
 * state for the later stages. A refusal writes its reason and shows the cursor again before it
 * halts.
 */
#include <cstdint>
#include <string_view>

#include "cdaudio/device_request.h"
#include "mouse/mouse_calls.h"
#include "panel/palette.h"
#include "shell/program.h"

namespace kestrel::shell {
namespace {

[[noreturn]] void Refuse(Context& ctx, std::string_view message, int exitCode) {
  ctx.runtime.WriteLn(message);
  panel::SetCursorVisible(ctx, true);
  ctx.runtime.Halt(exitCode);
}

}  // namespace

void RunStartupChecks(Context& ctx) {
  if (ctx.gfx.RegisterBGIdriver() < 0) Refuse(ctx, "No VGA!", 1);
  if (ctx.gfx.RegisterBGIfont() < 0) Refuse(ctx, "Problems registering fonts!", 1);

  std::int16_t buttons = 0;
  const bool mouse = mouse::ResetMouse(ctx.machine, buttons);
  ctx.player.mousePresent = mouse ? 1 : 0;
  ctx.player.mouseButtonCount = buttons;
  // A missing mouse or drive ends with exit code 0, a missing driver or font with 1.
  if (!mouse) Refuse(ctx, "ERROR02: Mouse not installed. Sorry.", 0);

  ctx.player.driveNumber = cdaudio::DetectCdDrive(ctx);
  // A drive reported as A: cannot be told from no drive at all.
  if (ctx.player.driveNumber == 0) Refuse(ctx, "ERROR01: MSCDEX not installed or no CDROM drives.", 0);
}

}  // namespace kestrel::shell
