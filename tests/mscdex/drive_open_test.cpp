// Opening a disc never holds up the program: an open that stalls (a dead
// mount, a slow drive) leaves the drive not ready and answering, and the disc
// is taken in as a change once the open ends.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "mscdex/test_disc.h"
#include "platform/mscdex/drive.h"

namespace kestrel::platform {
namespace {

using testing::CountingDisc;

// An opener whose opens hang until the test lets them go.
struct StalledOpener {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  int started = 0;

  Drive::Opener Opener() {
    return [this](const std::string& what, std::string&) -> std::unique_ptr<DiscSource> {
      std::unique_lock lock(mutex);
      ++started;
      cv.wait(lock, [&] { return released; });
      return std::make_unique<CountingDisc>(CountingDisc::TwoTracks(), what);
    };
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
};

bool Eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(DriveOpens, AStalledOpenLeavesTheDriveNotReadyAndAnswering) {
  RealClock clock;
  StalledOpener stall;
  std::atomic<int> told{0};
  auto drive = Drive::Create(clock, nullptr, "stalled.cue", stall.Opener());
  drive->SetChangeListener([&] { ++told; });
  // Create came back though the open hangs; every question is answered.
  EXPECT_FALSE(drive->disc_ready());
  EXPECT_FALSE(drive->tray_open());
  EXPECT_EQ(drive->DeviceParameters() & (device_bits::kNoDisc | device_bits::kDoorOpen), 0u)
      << "a disc is in, just not ready";
  EXPECT_EQ(drive->Play(0, 10), DriveResult::kNotReady);
  stall.Release();
  ASSERT_TRUE(Eventually([&] { return drive->disc_ready(); }));
  EXPECT_EQ(drive->toc()->last_track, 2);
  EXPECT_TRUE(drive->TakeMediaChange()) << "taken in late: the program identifies it afresh";
  EXPECT_TRUE(Eventually([&] { return told >= 1; })) << "the panel is woken";
}

TEST(DriveOpens, TheTrayOpensAtOnceOverAStalledOpenWhoseDiscIsThenForgotten) {
  RealClock clock;
  StalledOpener stall;
  auto drive = Drive::Create(clock, nullptr, "stalled.cue", stall.Opener());
  ASSERT_EQ(drive->OpenTray(), DriveResult::kOk) << "no wait for the hanging open";
  EXPECT_TRUE(drive->tray_open());
  stall.Release();
  // The drive's worker is free again once the old open has ended.
  ASSERT_TRUE(drive->Insert("other"));
  EXPECT_TRUE(drive->tray_open());
  EXPECT_FALSE(drive->disc_ready()) << "the stalled open's disc did not come back";
  EXPECT_FALSE(drive->TakeMediaChange());
}

}  // namespace
}  // namespace kestrel::platform
