// Script times counted from the panel, and the note for an action that comes
// before the panel is shown.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace kestrel::e2e {
namespace {

TEST(ScriptTiming, AClickBeforeThePanelIsReportedWithItsLine) {
  TempDir home;
  const RunResult r = Launch(KstpPath(), {}, HeadlessEnv(home, "500 move 34 190\n600 down left\n5000 quit\n"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string script = (home / "script.txt").string();
  EXPECT_EQ(r.err.find("kstp: " + script + ":1: this action at 500 ms comes before the panel is shown"), 0u) << r.err;
  EXPECT_NE(r.err.find("\nkstp: " + script + ":2: this action at 600 ms comes"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(":3:"), std::string::npos) << "quit is not panel input: " << r.err;
}

TEST(ScriptTiming, TheSameClickAfterThePanelLinePressesPlay) {
  TempDir home;
  const RunResult r =
      Launch(KstpPath(), {}, HeadlessEnv(home, "panel\n500 move 34 190\n600 down left\n700 up left\n3000 quit\n"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Wav wav = ReadWav(home / "out.wav");
  ASSERT_TRUE(wav.ok);
  // Play from 0.7 s after the panel to the quit at 3 s: more than two seconds of stereo samples.
  EXPECT_GT(wav.samples.size(), 2u * 44100 * 2);
}

}  // namespace
}  // namespace kestrel::e2e
