/*
 * These tests drive a host through the program's own entry points, a mouse read or a drain, and
 * then look at what reached the mouse, keyboard, drive, screen or quit state. Most run on the
 * virtual clock, where an idle read moves time on by 1 ms and Delay jumps ahead, so script times
 * can be checked exactly. The wait tests use the real clock and a second thread, because there the
 * read really sleeps. A script action takes effect only when a later read or drain finds it due.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "platform/os/process_end.h"
#include "platform/presenter/frame.h"
#include "platform/presenter/png_snapshot.h"
#include "presenter/host_fixture.h"

namespace kestrel::platform {
namespace {
using namespace kestrel::mouse;

using testing_support::HostRig;

// A source the wait watches: a pipe, or only a deadline.
struct PipeSource final : WaitSource {
  // If pipe fails both ends become -1, so the source then has no descriptor, as with a source that
  // is only a deadline.
  PipeSource() {
    if (::pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~PipeSource() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fd() const override { return fds[0]; }
  short events() const override { return POLLIN; }
  // The deadline is an absolute time on the host's clock, not a remaining span, so the argument is
  // not needed.
  std::optional<std::int64_t> deadline_ms(std::int64_t) const override { return deadline; }
  void Dispatch() override {
    ++dispatched;
    char byte = 0;
    // The read would block on an empty pipe, so it is made only when a byte was announced; a
    // source served for its deadline alone skips it.
    if (written) [[maybe_unused]]
      auto n = ::read(fds[0], &byte, 1);
    written = false;
  }
  int fds[2] = {-1, -1};
  std::optional<std::int64_t> deadline;
  // Atomic because the waking thread sets it while the program's thread clears it in Dispatch.
  std::atomic<bool> written{false};
  int dispatched = 0;
};

// Runs `wake` on another thread after a moment and reads once: with nothing
// due the wait has no end of its own. A watchdog ends a wait that `wake`
// failed to end, after a limit no busy machine reaches; false then.
bool ReadEndsBy(HostRig& rig, const std::function<void()>& wake) {
  std::atomic<bool> read_done{false};
  std::atomic<bool> watchdog_fired{false};
  std::thread waker([&] {
    // The pause gives the main thread time to enter its wait, so that the wake-up normally meets a
    // sleeping read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    wake();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Short sleeps let this thread notice soon that the read has ended, so the join below does not
    // last the full 60 seconds.
    while (!read_done && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!read_done) {
      // Set before the raise, so the flag is already true when the released read returns and the
      // result is worked out.
      watchdog_fired = true;
      rig.host->wake_signal().Raise();
    }
  });
  try {
    rig.Read();
  } catch (...) {
    // The thread must be joined on this path too: destroying a joinable std::thread ends the
    // process, and the quit test relies on the exception getting through.
    read_done = true;
    waker.join();
    throw;
  }
  read_done = true;
  waker.join();
  return !watchdog_fired;
}

TEST(HostWait, AnIdlePollSleepsUntilADescriptorOrADeadlineOrAWakeUp) {
  HostRig rig;
  RealClock clock;
  rig.Start(std::nullopt, &clock);
  PipeSource source;
  rig.host->AddWaitSource(source);
  EXPECT_TRUE(ReadEndsBy(rig, [&] {
    // Set before the write, so that Dispatch, woken by the byte, finds the flag up and takes the
    // byte out of the pipe.
    source.written = true;
    [[maybe_unused]] auto n = ::write(source.fds[1], "x", 1);
  }));
  EXPECT_EQ(source.dispatched, 1) << "the descriptor was served on the program's thread";

  // A deadline with no descriptor behind it.
  PipeSource timer;
  ::close(timer.fds[0]);
  // With -1 in place the destructor's close fails harmlessly instead of closing a number that
  // something else may have been given since.
  timer.fds[0] = -1;
  // No thread wakes this read; only the deadline 40 ms ahead can end it, so a missed deadline
  // would hang the test.
  timer.deadline = clock.NowMs() + 40;
  rig.host->AddWaitSource(timer);
  rig.Read();
  EXPECT_GE(clock.NowMs(), *timer.deadline);
  EXPECT_EQ(timer.dispatched, 1);
  timer.deadline.reset();
  rig.host->RemoveWaitSource(timer);

  // A wake-up from another thread ends the wait.
  EXPECT_TRUE(ReadEndsBy(rig, [&] { rig.host->wake_signal().Raise(); }));
  // The source is declared after the rig and so destroyed before it; it has to leave the host's
  // list while it still exists.
  rig.host->RemoveWaitSource(source);
}

TEST(HostWait, AQuitRequestFromOutsideEndsAWaitThatHasNothingDue) {
  // What a signal handler does: no cap on the wait stands in for it.
  HostRig rig;
  RealClock clock;
  rig.Start(std::nullopt, &clock);
  rig.host->ArmQuit(true);
  // The exception starts in the read on this thread and passes through ReadEndsBy, which joins its
  // helper before letting it go on.
  EXPECT_THROW(ReadEndsBy(rig, [] { RequestQuitFromOutside(); }), QuitRequested);
  EXPECT_TRUE(rig.host->QuitPending());
  // The request was made without naming a host, so it is cleared here rather than left for the
  // next test in the process.
  ClearQuitRequest();
}

TEST(HostScript, ActionsFireWhenTheVirtualClockReachesTheirTime) {
  HostRig rig;
  rig.Start("100 move 50 60\n250 key esc\n250 key alt+r\n");
  // A known position away from the script's 50, 60 makes an early move visible.
  MoveMouse(rig.machine, 7, 8);
  while (rig.clock.NowMs() < 99) rig.Read();
  EXPECT_EQ(rig.mouse.x(), 7) << "nothing before its time";
  rig.Read();  // 99 -> 100 ms: idle poll advances the clock one step, then takes the move in
  EXPECT_EQ(rig.clock.NowMs(), 100);
  EXPECT_EQ(rig.mouse.x(), 50);
  EXPECT_EQ(rig.mouse.y(), 60);
  EXPECT_FALSE(rig.keyboard.HasKey());

  rig.clock.Delay(500);  // a wait jumps past both keys; a drain takes them in, in order
  rig.host->Drain();
  std::vector<int> codes;
  while (rig.keyboard.HasKey()) codes.push_back(rig.keyboard.Read());
  // Esc is the single code 27, while Alt+R is an extended key and takes two reads, 0 and then 19.
  EXPECT_EQ(codes, (std::vector<int>{27, 0, 19}));
  EXPECT_TRUE(rig.host->ScriptDone());
}

TEST(HostScript, AQuickClickIsReadAsDownThenUp) {
  HostRig rig;
  rig.Start("10 move 100 200\n10 down left\n10 up left\n10 down right\n10 up right\n");
  rig.clock.Delay(10);
  rig.host->Drain();  // a drain reads no mouse, so it holds the click back
  EXPECT_EQ(rig.mouse.x(), 100);
  EXPECT_EQ(rig.mouse.buttons(), 0);
  std::vector<int> reads;
  for (int i = 0; i < 5; ++i) reads.push_back(rig.Read());
  // Each read takes in at most one button change: left down is 1, its release 0, right down 2, its
  // release 0, and the fifth read finds nothing left. Had all four been applied at once, the
  // program would have seen no click.
  EXPECT_EQ(reads, (std::vector<int>{1, 0, 2, 0, 0}));
}

TEST(HostScript, DriveActionsReachTheDrive) {
  HostRig rig;
  rig.Start("1 drive-eject\n2 insert demo\n3 insert /images/a disc.cue\n4 drive-eject\n");
  rig.clock.Delay(10);
  rig.host->Drain();
  EXPECT_EQ(rig.drive.calls, (std::vector<std::string>{"eject", "insert demo", "insert /images/a disc.cue", "eject"}));
}

TEST(HostScript, SnapWritesTheScreenAsShownWithThePointer) {
  HostRig rig;
  const auto png = rig.dir / "shot.png";
  rig.Start("5 snap " + png.string() + "\n");
  rig.vga.SetPixel(0, 0, 3);
  rig.vga.SetPixel(639, 479, 9);
  // The colour is set through the attribute of index 3, because a pixel's index selects an
  // attribute and that selects the DAC register.
  rig.vga.SetDac(rig.vga.Attribute(3), Rgb6{63, 0, 32});
  rig.mouse.HostMove(300, 200);
  ShowMouse(rig.machine);
  // A copy taken before the drain that draws the picture, so the last check compares contents from
  // before and after.
  const std::vector<std::uint8_t> framebuffer_before = rig.vga.framebuffer();
  rig.clock.Delay(5);
  rig.host->Drain();

  const auto image = ReadPng(png.string());
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 640);
  ASSERT_EQ(image->height, 480);
  EXPECT_EQ(image->At(0, 0), rig.vga.ShownColour(3));
  // Six-bit levels are stretched to eight bits: 63 becomes 255, and 32 becomes 32 * 255 / 63 =
  // 129.5, rounded to 130.
  EXPECT_EQ(image->At(0, 0), (Rgb8{255, 0, 130}));
  EXPECT_EQ(image->At(639, 479), rig.vga.ShownColour(9));
  EXPECT_EQ(image->At(10, 10), rig.vga.ShownColour(0));
  // The arrow: outline at its tip, fill inside, both through the palette.
  EXPECT_EQ(image->At(300, 200), rig.vga.ShownColour(0));
  EXPECT_EQ(image->At(301, 203), rig.vga.ShownColour(15));
  EXPECT_NE(rig.vga.ShownColour(15), rig.vga.ShownColour(0));
  EXPECT_EQ(rig.vga.framebuffer(), framebuffer_before) << "the pointer never lands in the framebuffer";
}

TEST(HostSnapshot, HiddenPointerIsNotInTheSnapshotAndArrowIsClippedAtTheEdge) {
  HostRig rig;
  rig.Start(std::nullopt);
  const auto hidden = rig.dir / "hidden.png";
  rig.mouse.HostMove(300, 200);
  ASSERT_TRUE(rig.host->Snapshot(hidden.string()));
  // This is the spot where a shown arrow has its fill, one right and three down from the tip, so
  // background here means no pointer was drawn.
  EXPECT_EQ(ReadPng(hidden.string())->At(301, 203), rig.vga.ShownColour(0));

  ShowMouse(rig.machine);
  rig.mouse.HostMove(639, 479);
  const auto corner = rig.dir / "corner.png";
  ASSERT_TRUE(rig.host->Snapshot(corner.string()));
  // Only the tip fits: the fill at one right and three down would be at 640, 482, outside the 640
  // by 480 picture.
  EXPECT_EQ(ReadPng(corner.string())->At(639, 479), rig.vga.ShownColour(0));
  // A file that cannot be written is reported by the return value, not by an exception.
  EXPECT_FALSE(rig.host->Snapshot((rig.dir / "no such folder" / "x.png").string()));
}

TEST(WritePng, AppliesThePaletteAndScalesByWholePixels) {
  Vga vga;
  vga.SetPixel(1, 0, 14);
  vga.SetAttribute(14, 1);  // index 14 now shows DAC register 1
  const auto path = testing_support::TestDir() / "scaled.png";
  ASSERT_TRUE(WritePng(path.string(), vga, 2));
  const auto image = ReadPng(path.string());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 1280);
  EXPECT_EQ(image->height, 960);
  // At scale 2 the source pixel 1, 0 covers columns 2 to 3 and rows 0 to 1.
  for (const auto& [x, y] : {std::pair{2, 0}, {3, 0}, {2, 1}, {3, 1}}) {
    EXPECT_EQ(image->At(x, y), vga.ShownColour(14)) << x << "," << y;
  }
  // Neighbours on both sides stay background: 4, 0 comes from source pixel 2, 0, and 1, 1 from
  // source pixel 0, 0.
  EXPECT_EQ(image->At(4, 0), vga.ShownColour(0));
  EXPECT_EQ(image->At(1, 1), vga.ShownColour(0));
  EXPECT_EQ(vga.ShownColour(14), vga.ShownColour(1));
}

TEST(ReadPng, RefusesWhatIsNoPng) {
  const auto path = testing_support::TestDir() / "not.png";
  std::ofstream(path) << "not a picture";
  EXPECT_FALSE(ReadPng(path.string()).has_value());
  EXPECT_FALSE(ReadPng((path.parent_path() / "missing.png").string()).has_value());
}

TEST(HostQuit, ScriptQuitThrowsFromPollAndDrainOnlyWhileArmed) {
  HostRig rig;
  rig.Start("20 quit\n");
  while (rig.clock.NowMs() < 20) rig.Read();
  EXPECT_TRUE(rig.host->QuitPending());
  EXPECT_NO_THROW(rig.Read()) << "not armed: the text phase goes on";
  rig.host->ArmQuit(true);
  EXPECT_THROW(rig.Read(), QuitRequested);
  // Throwing does not use the request up, so the drain throws as well while the host stays armed.
  EXPECT_THROW(rig.host->Drain(), QuitRequested);
  rig.host->ArmQuit(false);  // the shutdown's own waits run to the end
  EXPECT_NO_THROW(rig.host->Drain());
}

TEST(HostQuit, SigintAndSigtermAreQuitRequests) {
  for (const int signal : {SIGINT, SIGTERM}) {
    HostRig rig;
    rig.Start(std::nullopt);
    rig.host->ArmQuit(true);
    // Shows that each pass starts clean, with no request carried over from the signal before.
    EXPECT_NO_THROW(rig.Read());
    EXPECT_FALSE(rig.host->QuitPending());
    std::raise(signal);  // the process lives on: the host handles it
    EXPECT_TRUE(rig.host->QuitPending()) << signal;
    EXPECT_THROW(rig.Read(), QuitRequested) << signal;
  }
}

TEST(HostQuit, HeadlessScriptWithoutQuitEndsTheRunAfterItsLastAction) {
  HostRig rig;
  rig.Start("300 key a\n");
  while (rig.clock.NowMs() < 1299) rig.Read();
  EXPECT_FALSE(rig.host->QuitPending()) << "the last action gets a second to take effect";
  // The first read brings the clock from 1299 to 1300, which is the last action's 300 plus the
  // second of grace. Nothing throws, as this host was never armed.
  rig.Read();
  rig.Read();
  EXPECT_TRUE(rig.host->QuitPending());
}

TEST(HostQuit, HeadlessRunWithoutScriptNeverQuitsByItself) {
  HostRig rig;
  rig.Start(std::nullopt);
  for (int i = 0; i < 5000; ++i) rig.Read();
  EXPECT_EQ(rig.clock.NowMs(), 5000) << "each idle poll is one step of the virtual clock";
  EXPECT_FALSE(rig.host->QuitPending());
  rig.host->RequestQuit();
  EXPECT_TRUE(rig.host->QuitPending());
}

TEST(CreateHost, ABadScriptStopsWithTheLineNumber) {
  HostRig rig;
  try {
    rig.Start("10 move 1 2\n20 fly away\n");
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    // The name comes from the file that Start writes, and the bad action stands on its second
    // line.
    EXPECT_NE(std::string(e.what()).find("script.txt:2: unknown action 'fly'"), std::string::npos) << e.what();
  }
  HostOptions options;
  options.video = HostOptions::Video::kHeadless;
  options.script_path = (rig.dir / "missing.txt").string();
  // A script that cannot be opened stops the start too, instead of giving a host without a script.
  EXPECT_THROW(CreateHost(options, rig.clock, rig.vga, rig.mouse, rig.keyboard, nullptr), std::runtime_error);
}

TEST(HostDrive, DriveActionsWithoutADriveAreIgnored) {
  HostRig rig;
  HostOptions options;
  options.video = HostOptions::Video::kHeadless;
  const auto path = rig.dir / "s.txt";
  std::ofstream(path) << "1 drive-eject\n2 insert demo\n3 key x\n";
  options.script_path = path.string();
  auto host = CreateHost(options, rig.clock, rig.vga, rig.mouse, rig.keyboard, nullptr);
  rig.clock.Delay(5);
  host->Drain();
  // The key is due at 3 ms, after both drive actions, so it arrives only if the null drive did not
  // stop the script.
  EXPECT_EQ(rig.keyboard.Read(), 'x') << "the run goes on after them";
}

}  // namespace
}  // namespace kestrel::platform
