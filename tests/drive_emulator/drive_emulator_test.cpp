// The emulated drive, seen through libcdio's own Linux driver: cd-info and
// cd-paranoia as shipped, and a probe that asks what libcdio asks of a drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drive_emulator/emulated_drive.h"
#include "e2e/e2e_support.h"

namespace kestrel::drive_emulator {
namespace {

namespace fs = std::filesystem;
using e2e::Launch;
using e2e::ReadFile;
using e2e::RunResult;
using e2e::TempDir;
using ::testing::HasSubstr;

// Laid end to end the tracks take 900 + (150 + 1200) + 600 = 2850 sectors, so they start at 0,
// 1050 and 2250 and the lead-out is at 2850; the tests below spell these numbers out.
const Disc kAlbum = {.tracks = {{.sectors = 900, .title = "Overture", .performer = "The Band"},
                                {.sectors = 1200, .pregap_sectors = 150, .title = "Second Song"},
                                {.sectors = 600, .title = "Finale", .performer = "Guest"}},
                     .title = "An Album",
                     .performer = "The Band",
                     .mcn = "0724384260924"};
const Disc kSingle = {.tracks = {{.sectors = 450}, {.sectors = 300}}};

// Each call is a process of its own, so nothing libcdio keeps in memory carries over from one
// question to the next. The device is put in front, and args start with the probe's verb.
RunResult Probe(const EmulatedDrive& drive, const std::vector<std::string>& args, int timeout_s = 60) {
  std::vector<std::string> all = {"/dev/sr0"};
  all.insert(all.end(), args.begin(), args.end());
  return Launch(KESTREL_CDIO_PROBE, all, drive.Environment(), timeout_s);
}

RunResult Tool(const EmulatedDrive& drive, const std::string& program, const std::vector<std::string>& args,
               const fs::path& cwd = {}) {
  return Launch(program, args, drive.Environment(), 120, cwd);
}

// Waits for a probe to say it is there.
bool Appears(const fs::path& file) {
  // At most 6000 sleeps of 10 ms, about a minute; the check after the loop tells a file that came
  // from a wait that ran out.
  for (int i = 0; i < 6000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(file);
}

TEST(DriveEmulator, CdInfoPrintsTheTableTheMcnAndTheCdText) {
  TempDir dir;
  EmulatedDrive drive({.disc = WriteDisc(dir.path(), "album", kAlbum)});
  const RunResult info = Tool(drive, "/usr/bin/cd-info", {"--no-cddb", "--no-header", "--no-device-info", "/dev/sr0"});
  ASSERT_EQ(info.exit_code, 0) << info.out << info.err;
  // Track 2 starts after its 150-sector pregap: LSN 1050, 0:16:00 with the lead-in.
  EXPECT_THAT(info.out, HasSubstr("  1: 00:02:00  000000 audio"));
  EXPECT_THAT(info.out, HasSubstr("  2: 00:16:00  001050 audio"));
  // cd-info's times include 150 sectors of lead-in: (2250 + 150) / 75 is 32 seconds, and for the
  // lead-out (2850 + 150) / 75 is 40.
  EXPECT_THAT(info.out, HasSubstr("  3: 00:32:00  002250 audio"));
  EXPECT_THAT(info.out, HasSubstr("170: 00:40:00  002850 leadout"));
  EXPECT_THAT(info.out, HasSubstr("Media Catalog Number (MCN): 0724384260924"));
  EXPECT_THAT(info.out, HasSubstr("CD-TEXT for Disc:\n\tTITLE: An Album\n\tPERFORMER: The Band"));
  EXPECT_THAT(info.out, HasSubstr("CD-TEXT for Track  1:\n\tTITLE: Overture\n\tPERFORMER: The Band"));
  EXPECT_THAT(info.out, HasSubstr("CD-TEXT for Track  2:\n\tTITLE: Second Song"));
  EXPECT_THAT(info.out, HasSubstr("CD-TEXT for Track  3:\n\tTITLE: Finale\n\tPERFORMER: Guest"));
  // The device as the kernel and udev show it.
  EXPECT_EQ(Tool(drive, "/usr/bin/stat", {"-c", "%F", "/dev/sr0"}).out, "block special file\n");
  EXPECT_EQ(Tool(drive, "/usr/bin/readlink", {"/dev/cdrom"}).out, "sr0\n");
  EXPECT_EQ(Tool(drive, "/usr/bin/cat", {"/sys/block/sr0/device/type"}).out, "5");
  // It finds the drive by itself too, through /dev/cdrom and /dev/sr*.
  const RunResult found = Tool(drive, "/usr/bin/cd-info", {"--no-cddb", "--no-header", "--no-analyze"});
  EXPECT_THAT(found.out, HasSubstr("CD location   : /dev/"));
  EXPECT_THAT(found.out, HasSubstr("Vendor                      : KESTREL"));
  // Fails as well when the emulator gives no answer, since the error text then comes back as the
  // one element.
  EXPECT_THAT(drive.Unexpected(), ::testing::IsEmpty());
}

TEST(DriveEmulator, TheSectorsReadBackBitForBit) {
  TempDir dir;
  const fs::path cue = WriteDisc(dir.path(), "album", kAlbum);
  EmulatedDrive drive({.disc = cue, .strict = true});
  // 1-3 asks for the whole disc, so the rip should hold all 2850 sectors, track 2's pregap
  // included. The relative file name lands in the temporary folder through cwd.
  const RunResult rip =
      Tool(drive, "/usr/bin/cd-paranoia", {"-d", "/dev/sr0", "-r", "--", "1-3", "rip.raw"}, dir.path());
  ASSERT_EQ(rip.exit_code, 0) << rip.err;
  EXPECT_TRUE(ReadFile(dir / "rip.raw") == DiscSectors(cue, 0, 2850)) << "cd-paranoia's rip differs from the image";
  // libcdio's plain reads, 25 sectors a command, across a track's start.
  const RunResult read = Probe(drive, {"read", "1000", "120", (dir / "read.raw").string()});
  ASSERT_EQ(read.exit_code, 0) << read.out;
  EXPECT_TRUE(ReadFile(dir / "read.raw") == DiscSectors(cue, 1000, 120)) << "the probe's read differs";
  EXPECT_GE(drive.Count("read_cd_commands"), 5);
  EXPECT_THAT(drive.Unexpected(), ::testing::IsEmpty());
  // Quit is called here for its exit status: 0 from a strict drive that met nothing unexpected, 3
  // in the test that sends it a foreign command. The destructor's own call then does nothing.
  EXPECT_EQ(drive.Quit(), 0);
}

TEST(DriveEmulator, TrayAndMediaChangedFollowTheButtonAnInsertAndASwap) {
  TempDir dir;
  const fs::path single = WriteDisc(dir.path(), "single", kSingle);
  EmulatedDrive drive({.disc = WriteDisc(dir.path(), "album", kAlbum)});
  // CDS_DISC_OK is 4, CDS_TRAY_OPEN 2, CDS_NO_DISC 1.
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 0 changed 0 drive 4\n");
  ASSERT_TRUE(drive.Ok("eject"));
  EXPECT_EQ(drive.State(), "open");
  // The first to ask clears the kernel's flag, whichever process it is.
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 1 changed 1 drive 2\n");
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 1 changed 0 drive 2\n");
  EXPECT_EQ(Probe(drive, {"toc"}).exit_code, 1);

  ASSERT_TRUE(drive.Ok("insert " + single.string()));
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 0 changed 1 drive 4\n");
  EXPECT_EQ(Probe(drive, {"toc"}).out, "first 1 last 2 leadout 750 0 450\n");

  // Behind a closed tray: a change, and the first command of a program
  // that held the drive open hears of it (the kernel's open eats it).
  const fs::path held = dir / "held";
  // The holder creates its file only after cdio_open, so once the file appears the drive is held
  // from before the swap. Removing the file after the insert is the signal to send its two TEST
  // UNIT READY commands.
  e2e::Child holder(KESTREL_CDIO_PROBE, {"/dev/sr0", "held", held.string()}, drive.Environment());
  ASSERT_TRUE(Appears(held));
  ASSERT_TRUE(drive.Ok("insert " + dir.path().string() + "/album.cue"));
  fs::remove(held);
  // 06/28/00 is a unit attention: the medium may have changed. It is reported once, so the second
  // command already finds the drive ready.
  EXPECT_EQ(holder.Wait(60).out, "not-ready sense 06/28/00\nready sense none\n");
  EXPECT_EQ(Probe(drive, {"toc"}).out, "first 1 last 3 leadout 2850 0 1050 2250\n");

  ASSERT_TRUE(drive.Ok("remove"));
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 0 changed 1 drive 1\n");
  // 02/3A is not ready, medium not present; the last byte tells a closed tray (01) from an open
  // one (02).
  EXPECT_EQ(Probe(drive, {"ready"}).out, "not-ready sense 02/3A/01\n");
  ASSERT_TRUE(drive.Ok("open"));
  EXPECT_EQ(Probe(drive, {"ready"}).out, "not-ready sense 02/3A/02\n");
  // The program's own eject and close move the tray too: libcdio's, and
  // START STOP UNIT's.
  ASSERT_TRUE(drive.Ok("insert " + single.string()));
  EXPECT_EQ(Probe(drive, {"eject"}).out, "ejected\n");
  EXPECT_EQ(drive.State(), "open");
  ASSERT_TRUE(drive.Ok("close"));
  // 1b is START STOP UNIT. In its fifth byte bit 1 asks for the tray to move and bit 0 gives the
  // direction: 2 ejects, 3 loads.
  EXPECT_EQ(Probe(drive, {"command", "1b", "0", "0", "0", "2", "0"}).out, "ok sense none\n");
  EXPECT_EQ(drive.State(), "open");
  EXPECT_EQ(Probe(drive, {"command", "1b", "0", "0", "0", "3", "0"}).out, "ok sense none\n");
  EXPECT_EQ(drive.State(), "ready");
}

TEST(DriveEmulator, TheKernelsChangeEventsComeWithTheirFlags) {
  TempDir dir;
  EmulatedDrive drive({.disc = WriteDisc(dir.path(), "album", kAlbum)});
  e2e::Child monitor(KESTREL_CDIO_PROBE, {"/dev/sr0", "events", "3", (dir / "listening").string()},
                     drive.Environment());
  // The probe creates the file after it has begun to receive, so waiting for it keeps the eject's
  // event from being lost.
  ASSERT_TRUE(Appears(dir / "listening"));
  ASSERT_TRUE(drive.Ok("eject"));
  ASSERT_TRUE(drive.Ok("close"));
  // A locked drive's button only asks the host to eject.
  ASSERT_EQ(Probe(drive, {"command", "1e", "0", "0", "0", "1", "0"}).exit_code, 0);
  ASSERT_TRUE(drive.Ok("button"));
  EXPECT_EQ(drive.State(), "ready");
  const RunResult events = monitor.Wait(60);
  // One line each for the eject, the close and the button, in that order. The button press carries
  // the eject request and brings no media change.
  EXPECT_EQ(events.out,
            "change sr0 media=1 eject=-\n"
            "change sr0 media=1 eject=-\n"
            "change sr0 media=0 eject=1\n");
}

TEST(DriveEmulator, MediumErrorsComeOnTheChosenSectorsAlwaysOrNTimes) {
  TempDir dir;
  const fs::path cue = WriteDisc(dir.path(), "album", kAlbum);
  EmulatedDrive drive({.disc = cue});
  // The first form fails for good on a range with both ends included; the second fails on one
  // sector for the given number of reads, then lets it pass.
  ASSERT_TRUE(drive.Ok("error 110-111"));
  ASSERT_TRUE(drive.Ok("error 300 2"));
  const std::string out = (dir / "out.raw").string();
  // 100..124 in one command: the drive answers MEDIUM ERROR for it.
  EXPECT_EQ(Probe(drive, {"read", "100", "25", out}).out, "read error at 100 sense 03/11/05\n");
  EXPECT_EQ(Probe(drive, {"read", "111", "1", out}).out, "read error at 111 sense 03/11/05\n");
  EXPECT_EQ(Probe(drive, {"read", "112", "25", out}).out, "read 25\n");
  EXPECT_EQ(Probe(drive, {"read", "300", "1", out}).out, "read error at 300 sense 03/11/05\n");
  EXPECT_EQ(Probe(drive, {"read", "300", "1", out}).out, "read error at 300 sense 03/11/05\n");
  EXPECT_EQ(Probe(drive, {"read", "300", "1", out}).out, "read 1\n");
  EXPECT_TRUE(ReadFile(out) == DiscSectors(cue, 300, 1));
  // One each for the reads at 100 and 111, and two at 300. The command that covered both bad
  // sectors, 110 and 111, counts once.
  EXPECT_EQ(drive.Count("medium_errors"), 4);
  ASSERT_TRUE(drive.Ok("clear-errors"));
  EXPECT_EQ(Probe(drive, {"read", "100", "25", out}).out, "read 25\n");
  // Bad commands of the test are refused, not half done.
  EXPECT_THAT(drive.Command("error 5 0"), HasSubstr("error"));
  EXPECT_THAT(drive.Command("insert /nonexistent.cue"), HasSubstr("error"));
  EXPECT_THAT(drive.Command("fly"), HasSubstr("error unknown command"));
  EXPECT_EQ(drive.State(), "ready");
}

TEST(DriveEmulator, ASpinningUpDriveAnswersNotReadyAndTheKernelRetriesItsTableReads) {
  TempDir dir;
  // Taken before the emulator starts, so the time measured includes the whole spin-up; the 5
  // seconds are a lower bound only.
  const auto start = std::chrono::steady_clock::now();
  EmulatedDrive drive({.disc = WriteDisc(dir.path(), "album", kAlbum), .spinup_s = 5});
  // 02/04/01 is not ready, in the process of becoming ready. This and the next two probes have to
  // get their answers before the 5 seconds are over.
  EXPECT_EQ(Probe(drive, {"ready"}).out, "not-ready sense 02/04/01\n");
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 0 changed 0 drive 3\n");  // CDS_DRIVE_NOT_READY
  // READ CD of sector 0, one sector.
  EXPECT_EQ(Probe(drive, {"command", "be", "4", "0", "0", "0", "0", "0", "0", "1", "10", "0"}).out,
            "failed sense 02/04/01\n");
  // The table's ioctls wait in the kernel's retries until the drive is
  // ready; libcdio reads the table before its first read.
  EXPECT_EQ(Probe(drive, {"toc"}).out, "first 1 last 3 leadout 2850 0 1050 2250\n");
  EXPECT_EQ(Probe(drive, {"read", "0", "1", (dir / "out.raw").string()}).out, "read 1\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Probe(drive, {"ready"}).out, "ready sense none\n");
}

TEST(DriveEmulator, ADriveThatNeverBecomesReadyEndsTheKernelsRetriesWithNoMedium) {
  TempDir dir;
  EmulatedDrive drive({.disc = WriteDisc(dir.path(), "album", kAlbum)});
  ASSERT_TRUE(drive.Ok("never-ready"));
  const auto start = std::chrono::steady_clock::now();
  // libcdio then reports no first track.
  EXPECT_EQ(Probe(drive, {"toc"}, 120).out, "first 255\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(drive.State(), "spinning");
  ASSERT_TRUE(drive.Ok("spinup 0"));
  EXPECT_EQ(Probe(drive, {"ready"}).out, "ready sense none\n");
}

TEST(DriveEmulator, SlowReadsTakeTheirDelayAndAStrictDriveNamesWhatItDidNotExpect) {
  TempDir dir;
  EmulatedDrive drive({.disc = WriteDisc(dir.path(), "album", kAlbum), .strict = true});
  ASSERT_TRUE(drive.Ok("delay 400"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Probe(drive, {"read", "0", "50", (dir / "out.raw").string()}).out, "read 50\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));  // two commands
  // READ DISC INFORMATION is no command of the player's drive.
  EXPECT_EQ(Probe(drive, {"command", "51", "0", "0", "0", "0", "0", "0", "0", "20", "0"}).out,
            "failed sense 05/20/00\n");
  // The probe was given ten bytes; the drive lists twelve, the last two zero.
  EXPECT_THAT(drive.Unexpected(), ::testing::ElementsAre("command 0x51 51 00 00 00 00 00 00 00 20 00 00 00"));
  EXPECT_EQ(drive.Quit(), 3);
}

TEST(DriveEmulator, AnEmptyDriveWithItsTrayOpenTakesADisc) {
  TempDir dir;
  EmulatedDrive drive({.tray_open = true});
  // A drive that starts empty has no change to report, and closing the tray on nothing is none
  // either; the disc inserted at the end sets the flag.
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 1 changed 0 drive 2\n");
  EXPECT_EQ(Probe(drive, {"toc"}).exit_code, 1);
  ASSERT_TRUE(drive.Ok("close"));
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 0 changed 0 drive 1\n");
  ASSERT_TRUE(drive.Ok("insert " + WriteDisc(dir.path(), "album", kAlbum).string()));
  EXPECT_EQ(Probe(drive, {"status"}).out, "tray 0 changed 1 drive 4\n");
}

}  // namespace
}  // namespace kestrel::drive_emulator
