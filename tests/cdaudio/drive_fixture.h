// A test on a fresh context whose drive D: is the fake drive on INT 2Fh.
#pragma once

#include <gtest/gtest.h>

#include "fake_drive.h"
#include "machine_context.h"

namespace kestrel::testing {

struct DriveFixture : ::testing::Test {
  DriveFixture() { ctx.player.driveNumber = 3; }

  MachineContext m;
  FakeDrive drive{m.machine};
  Context& ctx = m.ctx;
};

}  // namespace kestrel::testing
