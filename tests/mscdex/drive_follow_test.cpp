// A physical drive followed as its user handles it: the tray opened by hand,
// a disc put in or swapped, a drive that becomes ready, the drive's own
// eject button. The drive is a fake at the probe's seam, on a real clock.

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "mscdex/test_disc.h"
#include "platform/discs/drive_probe.h"
#include "platform/mscdex/drive.h"

namespace kestrel::platform {
namespace {

using testing::CountingDisc;

// What the kernel knows of the drive; the test is the user's hand.
struct FakeDrive {
  // Guards the fields below except the event. The drive under test calls the probe and the opener
  // from its own side while the test changes the state.
  std::mutex mutex;
  DriveStatus status = DriveStatus::kDiscOk;
  // Stays set until a probe read takes it.
  bool changed = false;
  bool eject_request = false;
  Toc disc = CountingDisc::ThreeTracks();
  // Tests note this count and wait for it to grow, which proves that the drive has looked again.
  int reads = 0;
  int opens = 0;
  int ejects = 0;
  WakeSignal event;  // the kernel's udev event

  void Set(DriveStatus now, bool disc_changed, Toc toc = CountingDisc::ThreeTracks()) {
    {
      std::lock_guard lock(mutex);
      status = now;
      // A change that was not read yet survives a later Set without one. Plain assignment would
      // lose it.
      changed = changed || disc_changed;
      disc = std::move(toc);
    }
    // Raised after the state is complete, so whoever wakes finds the new state, and after the lock
    // is released, so it need not wait for the mutex.
    event.Raise();
  }
  void PressButton() {
    {
      std::lock_guard lock(mutex);
      eject_request = true;
    }
    event.Raise();
  }
  int Reads() {
    std::lock_guard lock(mutex);
    return reads;
  }
};

class FakeProbe final : public DriveProbe {
 public:
  explicit FakeProbe(FakeDrive& drive) : drive_(drive) {}
  DriveReading Read() override {
    std::lock_guard lock(drive_.mutex);
    ++drive_.reads;
    // Status and change flag are taken under one lock, and the exchange hands each change to a
    // single reading.
    return DriveReading{drive_.status, std::exchange(drive_.changed, false)};
  }
  DriveEvent Wait(const WakeSignal& stop) override {
    // Sleeps without a time limit until either signal is raised, so a drive being shut down has to
    // raise the stop signal to end the wait.
    pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {drive_.event.fd(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    // Stop is looked at first and wins when both signals are up.
    if (fds[0].revents != 0) return DriveEvent::kStopped;
    // Cleared before the state is read. A Raise that comes later then ends the next Wait; clearing
    // after the read could swallow it.
    drive_.event.Clear();
    std::lock_guard lock(drive_.mutex);
    // A button press is reported once, and it takes precedence over a plain change that arrived
    // with it.
    return std::exchange(drive_.eject_request, false) ? DriveEvent::kEjectRequested : DriveEvent::kMayHaveChanged;
  }
  bool has_events() const override { return true; }

 private:
  FakeDrive& drive_;
};

// The disc in the fake drive, as libcdio would give it: a counting disc whose
// eject opens the drive's tray.
class FakeDriveDisc final : public DiscSource {
 public:
  FakeDriveDisc(FakeDrive& drive, Toc toc) : drive_(drive), disc_(std::move(toc), "/dev/fake") {}
  const Toc& toc() const override { return disc_.toc(); }
  std::string Describe() const override { return disc_.Describe(); }
  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    return disc_.ReadAudio(lsn, count, out);
  }
  bool IsPhysicalDrive() const override { return true; }
  // Leaves the drive as a real eject would, open and marked as changed, but raises no event. The
  // change flag is for the caller of Eject to collect through the probe.
  TrayMotion Eject() override {
    std::lock_guard lock(drive_.mutex);
    ++drive_.ejects;
    drive_.status = DriveStatus::kTrayOpen;
    drive_.changed = true;
    return TrayMotion::kMoved;
  }

 private:
  FakeDrive& drive_;
  CountingDisc disc_;
};

bool Eventually(const std::function<bool()>& condition) {
  // The limit only matters on failure; a condition that comes true is noticed within about 2 ms.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct FollowBench {
  explicit FollowBench(DriveStatus at_start = DriveStatus::kDiscOk) {
    // Set before Create, which may already ask the probe and the opener.
    fake.status = at_start;
    // The callbacks hold this object's address, so a bench must stay where it was built. The
    // opener takes the fake's mutex, so a test must not hold that mutex while it calls into the
    // drive.
    drive = Drive::Create(
        clock, nullptr, "/dev/fake",
        [this](const std::string&, std::string& error) -> std::unique_ptr<DiscSource> {
          std::lock_guard lock(fake.mutex);
          ++fake.opens;
          if (fake.status != DriveStatus::kDiscOk) {
            error = "no disc";
            return nullptr;
          }
          return std::make_unique<FakeDriveDisc>(fake, fake.disc);
        },
        [this](const std::string&) { return std::make_unique<FakeProbe>(fake); });
    drive->SetChangeListener([this] { ++told; });
  }
  int Opens() {
    std::lock_guard lock(fake.mutex);
    return fake.opens;
  }

  // The drive is declared last and so destroyed first, while the fake, the clock and the counter
  // that its callbacks use still exist.
  FakeDrive fake;
  RealClock clock;
  // Atomic because the listener may run on a thread other than the test's.
  std::atomic<int> told{0};
  std::unique_ptr<Drive> drive;
};

TEST(DriveFollows, ATrayOpenedByHandEndsThePlayAndShowsTheOpenTray) {
  FollowBench bench;
  ASSERT_TRUE(bench.drive->disc_ready());
  ASSERT_EQ(bench.drive->Play(0, 1000), DriveResult::kOk);
  bench.fake.Set(DriveStatus::kTrayOpen, true);
  ASSERT_TRUE(Eventually([&] { return bench.drive->tray_open(); }));
  EXPECT_FALSE(bench.drive->playing()) << "busy clears with the disc gone";
  EXPECT_FALSE(bench.drive->disc_ready());
  using namespace device_bits;
  EXPECT_EQ(bench.drive->DeviceParameters() & (kDoorOpen | kNoDisc), kDoorOpen | kNoDisc);
  EXPECT_EQ(bench.drive->Play(0, 10), DriveResult::kNotReady);
  // Waited for separately, since the open tray can be visible before the listener has been called.
  EXPECT_TRUE(Eventually([&] { return bench.told >= 1; })) << "the panel is woken";
}

TEST(DriveFollows, ADiscPutInByHandIsTakenInOnceAsAChange) {
  FollowBench bench(DriveStatus::kTrayOpen);
  EXPECT_TRUE(bench.drive->tray_open()) << "the tray was open at the start";
  EXPECT_EQ(bench.Opens(), 0) << "nothing to open";
  // Pushed in empty first: closed, and still no disc.
  bench.fake.Set(DriveStatus::kNoDisc, false);
  ASSERT_TRUE(Eventually([&] { return !bench.drive->tray_open(); }));
  EXPECT_NE(bench.drive->DeviceParameters() & device_bits::kNoDisc, 0u);
  bench.fake.Set(DriveStatus::kDiscOk, true, CountingDisc::TwoTracks());
  ASSERT_TRUE(Eventually([&] { return bench.drive->disc_ready(); }));
  EXPECT_EQ(bench.drive->toc()->last_track, 2);
  // The change is handed out once; asking again finds nothing.
  EXPECT_TRUE(bench.drive->TakeMediaChange());
  EXPECT_FALSE(bench.drive->TakeMediaChange());
}

TEST(DriveFollows, ADiscSwappedBehindAClosedTrayIsANewDiscAndTheSameDiscIsNot) {
  FollowBench bench;
  ASSERT_EQ(bench.drive->toc()->last_track, 3);
  // A wake-up that finds the same disc changes nothing.
  const int reads = bench.fake.Reads();
  bench.fake.Set(DriveStatus::kDiscOk, false);
  ASSERT_TRUE(Eventually([&] { return bench.fake.Reads() > reads; }));
  // Asked before the two counters below, since it holds the test until the wake-up has been dealt
  // with. Checked earlier, they could pass too soon.
  EXPECT_FALSE(bench.drive->TakeMediaChange()) << "(waits for the wake-up's end)";
  EXPECT_EQ(bench.Opens(), 1);
  EXPECT_EQ(bench.told, 0);
  // The drive says its disc changed: the old handle goes, a new one is read.
  ASSERT_EQ(bench.drive->Play(0, 1000), DriveResult::kOk);
  bench.fake.Set(DriveStatus::kDiscOk, true, CountingDisc::TwoTracks());
  // Between the two discs there may be no table at all, so the pointer is tested before it is
  // used.
  ASSERT_TRUE(Eventually([&] { return bench.drive->toc() && bench.drive->toc()->last_track == 2; }));
  EXPECT_EQ(bench.Opens(), 2);
  EXPECT_FALSE(bench.drive->playing()) << "the old disc's play ended";
  EXPECT_TRUE(bench.drive->TakeMediaChange());
}

TEST(DriveFollows, ADriveThatIsNotReadyIsOpenedOnlyOnceItIs) {
  FollowBench bench(DriveStatus::kNotReady);
  EXPECT_EQ(bench.Opens(), 0) << "no table read through the kernel's retries";
  EXPECT_FALSE(bench.drive->tray_open());
  EXPECT_FALSE(bench.drive->disc_ready());
  EXPECT_NE(bench.drive->last_error().find("not ready"), std::string::npos);
  const int reads = bench.fake.Reads();
  // Wakes the drive with nothing new to tell: a drive that is still not ready must not be opened.
  bench.fake.Set(DriveStatus::kNotReady, false);
  ASSERT_TRUE(Eventually([&] { return bench.fake.Reads() > reads; }));
  EXPECT_FALSE(bench.drive->disc_ready()) << "(waits for the wake-up's end)";
  EXPECT_EQ(bench.Opens(), 0);
  bench.fake.Set(DriveStatus::kDiscOk, true);
  ASSERT_TRUE(Eventually([&] { return bench.drive->disc_ready(); }));
  EXPECT_TRUE(bench.drive->TakeMediaChange());
}

TEST(DriveFollows, TheDrivesButtonAndTheProgramsEjectMoveTheTrayOnce) {
  FollowBench bench;
  bench.fake.PressButton();
  ASSERT_TRUE(Eventually([&] { return bench.drive->tray_open(); }));
  {
    std::lock_guard lock(bench.fake.mutex);
    EXPECT_EQ(bench.fake.ejects, 1) << "ejected through the disc's handle";
    // Eject on the disc's handle set this flag. It is checked as soon as the tray shows open, so
    // the drive must have collected it by then.
    EXPECT_FALSE(bench.fake.changed) << "our own eject's change is taken, not followed again";
  }
  // A program's eject while the drive has a disc: the tray state it reads
  // afterwards is its own, and a wake-up then changes nothing.
  bench.fake.Set(DriveStatus::kDiscOk, true);
  ASSERT_TRUE(Eventually([&] { return bench.drive->disc_ready(); }));
  ASSERT_TRUE(bench.drive->TakeMediaChange());
  ASSERT_EQ(bench.drive->OpenTray(), DriveResult::kOk);
  const int reads = bench.fake.Reads();
  // Repeats the state the drive already knows, to show that the late event of its own eject is not
  // followed as a second one.
  bench.fake.Set(DriveStatus::kTrayOpen, false);
  ASSERT_TRUE(Eventually([&] { return bench.fake.Reads() > reads; }));
  EXPECT_TRUE(bench.drive->tray_open());
  EXPECT_FALSE(bench.drive->TakeMediaChange());
}

}  // namespace
}  // namespace kestrel::platform
