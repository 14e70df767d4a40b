// The built player, headless on the virtual clock: what the panel shows in
// its snapshots and what the drive played, read back from the WAV of a disc
// image whose every sample names its own sector.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
namespace c = control;

// Track k lasts k + 4 seconds, so every track shows its own length.
std::vector<ImageTrack> TenTracks() {
  std::vector<ImageTrack> tracks;
  for (int k = 1; k <= 10; ++k) tracks.push_back({300 + 75 * k});
  return tracks;
}
const std::vector<int> kStart = TrackStarts(TenTracks());
constexpr int kFrames = 588;
constexpr int kSecond = 75;  // sectors
// The panel is up and the loop running by then.
constexpr std::int64_t kT0 = 3100;

const std::regex kClosing(R"(\r\n\r\nGrey HARBOUR EDiTiON of kESTREl cd pLAYEr\. Version 1\.00\r\n([^\r\n]+\r\n){6}$)");

// One run of the player in a folder of its own.
struct PlayerRun {
  TempDir home;
  RunResult result;
  Played played;

  fs::path Shot(const std::string& name) const { return home / (name + ".png"); }
  Png Snap(const std::string& name) const { return ReadPng(Shot(name)); }
  fs::path Disc() const { return home / "disc.cue"; }
  std::vector<std::int64_t> StartSectors() const {
    std::vector<std::int64_t> s;
    for (const Stretch& st : played.stretches) s.push_back(st.FirstSector());
    return s;
  }
};

struct RunSetup {
  bool image = true;              // the ten-track image, else the demo disc
  std::string ini;                // kstp.INI written before the run, if any
  std::vector<ImageTrack> other;  // a second image, other.cue, for the tray
};
RunSetup Image(std::string ini = {}, std::vector<ImageTrack> other = {}) {
  RunSetup s;
  s.ini = std::move(ini);
  s.other = std::move(other);
  return s;
}
RunSetup Demo() {
  RunSetup s;
  s.image = false;
  return s;
}

// Builds the script with `fill`, given the run's folder, and runs it; the
// script ends with Esc at `end_ms`.
template <typename Fill>
void RunPlayer(PlayerRun& run, const RunSetup& setup, std::int64_t end_ms, Fill fill) {
  if (setup.image) WriteNumberedCueImage(run.home.path(), "disc", TenTracks());
  if (!setup.other.empty()) WriteNumberedCueImage(run.home.path(), "other", setup.other);
  if (!setup.ini.empty()) WriteFile(run.home / "kstp.INI", setup.ini);
  Script script;
  fill(script, run);
  script.Line(end_ms, "key esc");
  auto env = HeadlessEnv(run.home, script.text());
  env["KESTREL_CD"] = setup.image ? run.Disc().string() : "demo";
  // No sound card: the CD volume stays at unity, so samples keep their numbers.
  env["KESTREL_SB"] = "none";
  run.result = Launch(KstpPath(), {}, env, 60);
  run.played = ReadPlayed(ReadWav(run.home / "out.wav"));
}

std::string TenTrackIni(int scan_s = 12, int ffrew_s = 16) {
  std::vector<std::string> titles;
  for (int k = 1; k <= 10; ++k) titles.push_back("Piece number " + std::to_string(k));
  return IniWith(scan_s, ffrew_s, DiscIdOf(TenTracks()), "Numbered disc", titles);
}

void ExpectCleanEnd(const PlayerRun& run, bool numbered = true) {
  EXPECT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_TRUE(std::regex_search(run.result.out, kClosing)) << run.result.out;
  if (numbered) {
    EXPECT_EQ(run.played.foreign, 0) << Describe(run.played);
  }
}

// ---------------------------------------------------------------------------

TEST(HeadlessPlayer, PlayLightsTheIndicatorRunsTheTimeAndPlaysTrackOneFromItsFirstSample) {
  PlayerRun run;
  RunPlayer(run, Image(), kT0 + 3200, [](Script& s, const PlayerRun& r) {
    s.Snap(kT0 - 100, r.Shot("before")).Click(kT0, c::kPlay);
    s.Snap(kT0 + 1150, r.Shot("one")).Snap(kT0 + 3150, r.Shot("three"));
  });
  ExpectCleanEnd(run);
  const Png before = run.Snap("before"), one = run.Snap("one"), three = run.Snap("three");
  EXPECT_EQ(PlayIndicatorLit(before), false);
  EXPECT_EQ(ReadoutText(before), "1 0:00 / 0:05");
  EXPECT_EQ(PlayIndicatorLit(one), true);
  EXPECT_EQ(PlayIndicatorLit(three), true);
  EXPECT_EQ(ReadoutText(one), "1 0:01 / 0:05");
  EXPECT_EQ(ReadoutText(three), "1 0:03 / 0:05");
  ASSERT_EQ(run.played.stretches.size(), 1u) << Describe(run.played);
  EXPECT_EQ(run.played.stretches[0].first, 0);
}

TEST(HeadlessPlayer, DemoDiscPlaysTrackOneWholeAndThenTrackTwo) {
  // Track 2's opening, from a run that skips there first, must follow track
  // 1's full length in a run that plays from track 1.
  PlayerRun through, second;
  RunPlayer(through, Demo(), kT0 + 23000,
            [](Script& s, const PlayerRun& r) { s.Click(kT0, c::kPlay).Snap(kT0 + 2150, r.Shot("playing")); });
  RunPlayer(second, Demo(), kT0 + 1700,
            [](Script& s, const PlayerRun&) { s.Click(kT0, c::kSkipFf).Click(kT0 + 400, c::kPlay); });
  ExpectCleanEnd(through, false);
  ExpectCleanEnd(second, false);
  const Png playing = through.Snap("playing");
  EXPECT_EQ(PlayIndicatorLit(playing), true);
  EXPECT_EQ(ReadoutNumber(playing, Field::kElapsedSeconds), 2);
  const auto length_m = ReadoutNumber(playing, Field::kLengthMinutes);
  const auto length_s = ReadoutNumber(playing, Field::kLengthSeconds);
  ASSERT_TRUE(length_m.has_value() && length_s.has_value()) << ReadoutText(playing);
  const int length = *length_m * 60 + *length_s;

  const Wav a = ReadWav(through.home / "out.wav");
  const Wav b = ReadWav(second.home / "out.wav");
  const std::size_t probe = 44100 * 2 / 2;  // half a second of samples
  ASSERT_GT(b.samples.size(), probe);
  ASSERT_GT(a.samples.size(), static_cast<std::size_t>((length + 1) * 44100 * 2));
  EXPECT_TRUE(std::any_of(a.samples.begin(), a.samples.begin() + 2000, [](std::int16_t v) { return v != 0; }));
  // Track 1 ends on a sector boundary within the second its length shows.
  int found = -1;
  for (int sector = length * kSecond; sector < (length + 1) * kSecond && found < 0; ++sector) {
    const auto at = a.samples.begin() + sector * kFrames * 2;
    if (std::equal(b.samples.begin(), b.samples.begin() + static_cast<std::ptrdiff_t>(probe), at)) found = sector;
  }
  EXPECT_GE(found, 0) << "track 2's opening does not follow track 1's " << length << " s";
}

TEST(HeadlessPlayer, EnteringTrackTwoMovesTheTrackTitlesAndStrip) {
  PlayerRun run, reference;
  const RunSetup setup = Image(TenTrackIni());
  RunPlayer(run, setup, kT0 + 6800, [](Script& s, const PlayerRun& r) {
    s.Click(kT0, c::kPlay).Snap(kT0 + 2300, r.Shot("track1")).Snap(kT0 + 6700, r.Shot("track2"));
  });
  // Track 2 made current by hand shows its titles as they should look.
  RunPlayer(reference, setup, kT0 + 600,
            [](Script& s, const PlayerRun& r) { s.Click(kT0, c::kSkipFf).Snap(kT0 + 500, r.Shot("track2")); });
  ExpectCleanEnd(run);
  const Png t1 = run.Snap("track1"), t2 = run.Snap("track2"), ref = reference.Snap("track2");
  EXPECT_EQ(ReadoutText(t1), "1 0:02 / 0:05");
  EXPECT_EQ(ReadoutText(t2), "2 0:01 / 0:06");
  EXPECT_GT(CellPixels(t1, 1, kCurrentRgb), 0);
  EXPECT_EQ(CellPixels(t1, 2, kCurrentRgb), 0);
  EXPECT_GT(CellPixels(t2, 2, kCurrentRgb), 0);
  EXPECT_EQ(CellPixels(t2, 1, kCurrentRgb), 0);
  EXPECT_GT(CellPixels(t2, 1, kLitRgb), 0);
  // The entry was found (nothing appended); the disc title stays, the track
  // title is track 2's.
  EXPECT_EQ(ReadFile(run.home / "kstp.INI"), TenTrackIni());
  EXPECT_GT(RegionPixels(t2, 136, 160, 455, 175, kLitRgb), 0);
  EXPECT_TRUE(SameRegion(t1, t2, 136, 160, 455, 175));
  EXPECT_FALSE(SameRegion(t1, t2, 136, 176, 456, 192));
  EXPECT_TRUE(SameRegion(ref, t2, 136, 176, 456, 192));
  ASSERT_EQ(run.played.stretches.size(), 1u) << Describe(run.played);
  EXPECT_GT(run.played.stretches[0].EndFrame(), std::int64_t{kStart[2]} * kFrames);
}

// Pause keeps the time, and the resume goes on with the next sample. Track
// 10 lasts 14 s: a Pause while repeating it is a pause, not the disc's end.
struct PauseCase {
  const char* name;
  std::vector<PanelPoint> before_play;  // clicks 400 ms apart from kT0
  PanelPoint resume;
  int track;
  const char* paused;   // the readout while paused
  const char* resumed;  // and 1.1 s after the resume
};

class PauseAndResume : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseAndResume, KeepsTheTimeAndGoesOnWithTheNextSample) {
  const PauseCase& k = GetParam();
  PlayerRun run;
  const std::int64_t play = kT0 + 400 * static_cast<std::int64_t>(k.before_play.size());
  RunPlayer(run, Image(), play + 6000, [&](Script& s, const PlayerRun& r) {
    for (std::size_t i = 0; i < k.before_play.size(); ++i)
      s.Click(kT0 + 400 * static_cast<std::int64_t>(i), k.before_play[i]);
    s.Click(play, c::kPlay).Click(play + 2500, c::kPause);
    s.Snap(play + 2700, r.Shot("paused")).Snap(play + 4700, r.Shot("later"));
    s.Click(play + 4800, k.resume).Snap(play + 5900, r.Shot("resumed"));
  });
  ExpectCleanEnd(run);
  const Png paused = run.Snap("paused"), later = run.Snap("later"), resumed = run.Snap("resumed");
  EXPECT_EQ(ReadoutText(paused), k.paused);
  EXPECT_EQ(ReadoutText(later), k.paused);
  EXPECT_EQ(PlayIndicatorLit(later), false);
  EXPECT_EQ(ReadoutText(resumed), k.resumed);
  EXPECT_EQ(PlayIndicatorLit(resumed), true);
  // One unbroken stretch from the track's first sample: nothing repeated or skipped.
  ASSERT_EQ(run.played.stretches.size(), 1u) << Describe(run.played);
  EXPECT_EQ(run.played.stretches[0].first, std::int64_t{kStart[static_cast<std::size_t>(k.track)]} * kFrames);
}

INSTANTIATE_TEST_SUITE_P(HeadlessPlayer, PauseAndResume,
                         ::testing::Values(PauseCase{"PlayResumes", {}, c::kPlay, 1, "1 0:02 / 0:05", "1 0:03 / 0:05"},
                                           PauseCase{"PauseResumesTheRepeatedLastTrack",
                                                     {c::kSkipRv, c::kRepeat},
                                                     c::kPause,
                                                     10,
                                                     "10 0:02 / 0:14",
                                                     "10 0:03 / 0:14"}),
                         [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

TEST(HeadlessPlayer, StopShowsZeroAndTheNextPlayStartsTheTrackItStoppedIn) {
  PlayerRun run;
  RunPlayer(run, Image(), kT0 + 8000, [](Script& s, const PlayerRun& r) {
    // Into track 2 by itself, then Stop 1.7 s into it.
    s.Click(kT0, c::kPlay).Click(kT0 + 6600, c::kStop).Snap(kT0 + 6900, r.Shot("stopped"));
    s.Click(kT0 + 7000, c::kPlay);
  });
  ExpectCleanEnd(run);
  const Png stopped = run.Snap("stopped");
  EXPECT_EQ(ReadoutText(stopped), "2 0:00 / 0:06");
  EXPECT_EQ(PlayIndicatorLit(stopped), false);
  EXPECT_EQ(run.StartSectors(), (std::vector<std::int64_t>{0, kStart[2]})) << Describe(run.played);
}

// Track skips and track cells: the clicks come 400 ms apart, the first at
// kT0; `started_tracks` are the tracks whose first sectors start the
// stretches played, in order.
struct SkipCase {
  const char* name;
  std::vector<PanelPoint> clicks;
  std::vector<int> started_tracks;
  int shown_track;
};

class TrackSkips : public ::testing::TestWithParam<SkipCase> {};

TEST_P(TrackSkips, PlayOrOnlySeek) {
  const SkipCase& k = GetParam();
  PlayerRun run;
  const std::int64_t end = kT0 + 400 * static_cast<std::int64_t>(k.clicks.size()) + 1000;
  RunPlayer(run, Image(), end, [&](Script& s, const PlayerRun& r) {
    for (std::size_t i = 0; i < k.clicks.size(); ++i) s.Click(kT0 + 400 * static_cast<std::int64_t>(i), k.clicks[i]);
    s.Snap(end - 100, r.Shot("end"));
  });
  ExpectCleanEnd(run);
  std::vector<std::int64_t> expected;
  for (int t : k.started_tracks) expected.push_back(kStart[static_cast<std::size_t>(t)]);
  EXPECT_EQ(run.StartSectors(), expected) << Describe(run.played);
  EXPECT_EQ(ReadoutNumber(run.Snap("end"), Field::kTrack), k.shown_track);
}

INSTANTIATE_TEST_SUITE_P(
    HeadlessPlayer, TrackSkips,
    ::testing::Values(SkipCase{"ForwardWhileStoppedOnlySeeks", {c::kSkipFf, c::kSkipFf}, {}, 3},
                      SkipCase{"ForwardWhileStoppedThenPlay", {c::kSkipFf, c::kPlay}, {2}, 2},
                      SkipCase{"BackFromTrackOneWrapsToTheLast", {c::kSkipRv, c::kPlay}, {10}, 10},
                      SkipCase{"ForwardFromTheLastWrapsToTheFirst", {c::kSkipRv, c::kSkipFf, c::kPlay}, {1}, 1},
                      SkipCase{"ForwardWhilePlaying", {c::kPlay, c::kSkipFf}, {1, 2}, 2},
                      SkipCase{"BackWhilePlayingTrackOne", {c::kPlay, c::kSkipRv}, {1, 10}, 10},
                      SkipCase{"ForwardWhilePlayingTheLast", {c::kSkipRv, c::kPlay, c::kSkipFf}, {10, 1}, 1},
                      SkipCase{"ACellPlaysItsTrack", {c::Cell(3)}, {3}, 3},
                      SkipCase{"ACellBeyondTheDiscDoesNothing", {c::Cell(15), c::Cell(11)}, {}, 1}),
    [](const ::testing::TestParamInfo<SkipCase>& i) { return std::string(i.param.name); });

TEST(HeadlessPlayer, ACellBeyondTheDiscAnimatesWhileHeld) {
  PlayerRun run;
  RunPlayer(run, Image(), kT0 + 800, [](Script& s, const PlayerRun& r) {
    s.Snap(kT0 - 100, r.Shot("before")).Press(kT0, c::Cell(15)).Snap(kT0 + 300, r.Shot("held"));
    s.Release(kT0 + 400).Line(kT0 + 500, "move 320 400").Snap(kT0 + 700, r.Shot("after"));
  });
  ExpectCleanEnd(run);
  const Png before = run.Snap("before"), held = run.Snap("held"), after = run.Snap("after");
  const int left = 131 + 18 * 14;
  EXPECT_FALSE(SameRegion(before, held, left, kPanelY + 82, left + 15, kPanelY + 95));
  // Raised again, with its number whole below the bevel's top edge.
  EXPECT_TRUE(SameRegion(before, after, left - 1, kPanelY + 81, left + 16, kPanelY + 96));
  EXPECT_EQ(ReadoutText(after), "1 0:00 / 0:05");
  EXPECT_EQ(run.played.total, 0) << Describe(run.played);
}

// FFRewTime is 3 s; track 1 lasts 5 s, track 2 6 s.
TEST(HeadlessPlayer, FfAndRevMoveByTheSkipTime) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, PanelPoint>> clicks;  // ms after kT0
    // Where each stretch played starts: a sector, or -1 for the next entry
    // of `jumps`, in sectors from the last one heard before it.
    std::vector<std::int64_t> absolute_starts;
    std::vector<std::int64_t> jumps;
  };
  const std::int64_t three = 3 * kSecond;
  const Case cases[] = {
      {"FfFromStoppedStartsThreeSecondsIn", {{0, c::kFf}}, {three}, {}},
      {"FfWithinTheTrack", {{0, c::kPlay}, {1300, c::kFf}}, {0, -1}, {three}},
      {"FfPastTheTrackEndGoesToTheNextTrack", {{0, c::kPlay}, {2500, c::kFf}}, {0, kStart[2]}, {}},
      {"RevWithinTheTrack", {{0, c::kPlay}, {3300, c::kRev}}, {0, -1}, {-three}},
      // 1.4 s into track 2, back 3 s: 2 s before the end of track 1 (the
      // frames of the position play no part).
      {"RevPastTheTrackStart",
       {{0, c::kPlay}, {400, c::kSkipFf}, {1900, c::kRev}},
       {0, kStart[2], kStart[2] - 2 * kSecond},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PlayerRun run;
    RunPlayer(run, Image(TenTrackIni(12, 3)), kT0 + 4500, [&](Script& s, const PlayerRun&) {
      for (const auto& [at, p] : k.clicks) s.Click(kT0 + at, p);
    });
    ExpectCleanEnd(run);
    const auto& st = run.played.stretches;
    ASSERT_EQ(st.size(), k.absolute_starts.size()) << Describe(run.played);
    std::size_t jump = 0;
    for (std::size_t i = 0; i < st.size(); ++i) {
      if (k.absolute_starts[i] >= 0) {
        EXPECT_EQ(st[i].first, k.absolute_starts[i] * kFrames) << Describe(run.played);
      } else {
        // The position query reports the sector being heard; the jump is
        // counted from it, so it may come out one sector off.
        const std::int64_t heard = (st[i - 1].EndFrame() - 1) / kFrames;
        EXPECT_NEAR(static_cast<double>(st[i].FirstSector() - heard), static_cast<double>(k.jumps[jump]), 1.0)
            << Describe(run.played);
        ++jump;
      }
    }
  }
}

TEST(HeadlessPlayer, RepeatOnTrackFourComesBackToTrackFour) {
  PlayerRun run;
  // Track 4 lasts 8 s.
  RunPlayer(run, Image(), kT0 + 12000, [](Script& s, const PlayerRun& r) {
    s.Click(kT0, c::kSkipFf).Click(kT0 + 400, c::kSkipFf).Click(kT0 + 800, c::kSkipFf);
    s.Click(kT0 + 1200, c::kRepeat).Click(kT0 + 1600, c::kPlay).Snap(kT0 + 11900, r.Shot("end"));
  });
  ExpectCleanEnd(run);
  const auto& st = run.played.stretches;
  ASSERT_EQ(st.size(), 2u) << Describe(run.played);
  EXPECT_EQ(st[0].first, std::int64_t{kStart[4]} * kFrames);
  // It leaves track 5 as soon as the monitor sees it there.
  EXPECT_GE(st[0].EndFrame(), std::int64_t{kStart[5]} * kFrames) << Describe(run.played);
  EXPECT_LE(st[0].EndFrame(), std::int64_t{kStart[5] + kSecond / 5} * kFrames) << Describe(run.played);
  EXPECT_EQ(st[1].first, std::int64_t{kStart[4]} * kFrames);
  EXPECT_EQ(ReadoutNumber(run.Snap("end"), Field::kTrack), 4);
  EXPECT_GT(RegionPixels(run.Snap("end"), 470, kPanelY + 60, 520, kPanelY + 70, kLitRgb), 0);
}

TEST(HeadlessPlayer, RepeatOnTheLastTrackRestartsItAtTheEndOfTheDisc) {
  PlayerRun run;
  // Track 10 lasts 14 s.
  RunPlayer(run, Image(), kT0 + 17000, [](Script& s, const PlayerRun&) {
    s.Click(kT0, c::kSkipRv).Click(kT0 + 400, c::kRepeat).Click(kT0 + 800, c::kPlay);
  });
  ExpectCleanEnd(run);
  const auto& st = run.played.stretches;
  ASSERT_EQ(st.size(), 2u) << Describe(run.played);
  EXPECT_EQ(st[0].first, std::int64_t{kStart[10]} * kFrames);
  EXPECT_EQ(st[0].EndFrame(), std::int64_t{kStart[11]} * kFrames);
  EXPECT_EQ(st[1].first, std::int64_t{kStart[10]} * kFrames);
}

// A click held for a tracking pass reads the drive's resting place at the
// lead-out into the running time; Pause must still take the disc for stopped.
TEST(HeadlessPlayer, PauseAfterTheDiscHasEndedPlaysNothing) {
  PlayerRun run;
  RunPlayer(run, Image(), kT0 + 18000, [](Script& s, const PlayerRun& r) {
    s.Click(kT0, c::kSkipRv).Click(kT0 + 400, c::kPlay).Snap(kT0 + 15400, r.Shot("ended"));
    s.Press(kT0 + 15500, c::kPause).Release(kT0 + 15700).Snap(kT0 + 17900, r.Shot("after"));
  });
  ExpectCleanEnd(run);
  const Png ended = run.Snap("ended"), after = run.Snap("after");
  EXPECT_EQ(ReadoutText(ended), "10 0:00 / 0:14");
  EXPECT_EQ(ReadoutText(after), "10 0:00 / 0:14");
  EXPECT_EQ(PlayIndicatorLit(after), false);
  ASSERT_EQ(run.played.stretches.size(), 1u) << Describe(run.played);
  EXPECT_EQ(run.played.stretches[0].first, std::int64_t{kStart[10]} * kFrames);
  EXPECT_EQ(run.played.stretches[0].EndFrame(), std::int64_t{kStart[11]} * kFrames);
}

TEST(HeadlessPlayer, ScanPlaysTheScanTimeOfEachTrackInTurnAndWraps) {
  PlayerRun run;
  // ScanTime 2 s: ten tracks, then tracks 1 and 2 again.
  RunPlayer(run, Image(TenTrackIni(2, 16)), kT0 + 23000, [](Script& s, const PlayerRun&) { s.Click(kT0, c::kScan); });
  ExpectCleanEnd(run);
  const auto& st = run.played.stretches;
  ASSERT_GE(st.size(), 12u) << Describe(run.played);
  for (std::size_t i = 0; i < 12; ++i) {
    const std::size_t track = i % 10 + 1;
    EXPECT_EQ(st[i].first, std::int64_t{kStart[track]} * kFrames) << "stretch " << i;
    if (i + 1 < st.size()) {
      EXPECT_EQ(st[i].frames, 2 * kSecond * kFrames) << "stretch " << i;
    }
  }
}

TEST(HeadlessPlayer, EjectWritesNoDiskDimsTheStripAndRefusesTheTransport) {
  PlayerRun run, reference;
  RunPlayer(run, Image(TenTrackIni()), kT0 + 5000, [](Script& s, const PlayerRun& r) {
    s.Click(kT0, c::kPlay).Click(kT0 + 1000, c::kEject).Snap(kT0 + 1400, r.Shot("ejected"));
    std::int64_t t = kT0 + 1500;
    for (PanelPoint p :
         {c::kPlay, c::kScan, c::kSkipFf, c::kFf, c::kRev, c::kSkipRv, c::kPause, c::kStop, c::Cell(1)}) {
      s.Click(t, p);
      t += 300;
    }
    s.Snap(kT0 + 4900, r.Shot("end"));
  });
  // A disc titled "No disk" shows what the title line must look like.
  RunPlayer(reference, Image(IniWith(12, 16, DiscIdOf(TenTracks()), "No disk", {})), kT0 + 500,
            [](Script& s, const PlayerRun& r) { s.Snap(kT0, r.Shot("title")); });
  ExpectCleanEnd(run);
  const Png ejected = run.Snap("ejected"), end = run.Snap("end"), title = reference.Snap("title");
  for (const Png* shot : {&ejected, &end}) {
    EXPECT_TRUE(SameRegion(*shot, title, 136, 160, 455, 175));
    EXPECT_EQ(RegionPixels(*shot, 136, 176, 456, 191, kLitRgb), 0);  // the track title is gone
    EXPECT_EQ(PlayIndicatorLit(*shot), false);
    EXPECT_EQ(ReadoutText(*shot), "0 0:00 / 0:00");
    for (int n = 1; n <= 22; ++n) {
      EXPECT_EQ(CellPixels(*shot, n, kLitRgb) + CellPixels(*shot, n, kCurrentRgb), 0) << "cell " << n;
      EXPECT_GT(CellPixels(*shot, n, kUnlitRgb), 0) << "cell " << n;
    }
  }
  // Play stopped at the eject, and nothing played after it.
  ASSERT_EQ(run.played.stretches.size(), 1u) << Describe(run.played);
  EXPECT_EQ(run.played.stretches[0].first, 0);
  EXPECT_NEAR(static_cast<double>(run.played.total), 1.0 * 44100, 0.2 * 44100);
}

TEST(HeadlessPlayer, ClosingTheTrayOnAnotherDiscIdentifiesItAndMakesTrackOneCurrent) {
  // The other disc: three tracks, the first after a one-second pregap.
  const std::vector<ImageTrack> other{{600, 75}, {300}, {300}};
  const std::string other_entry =
      "\r\n[" + DiscIdOf(other) + "]\r\nDiscTitle= \r\nTrack 1= \r\nTrack 2= \r\nTrack 3= \r\n";
  for (const char* close : {"button", "drive-eject"}) {
    SCOPED_TRACE(close);
    PlayerRun run;
    const std::string ini = TenTrackIni();
    RunPlayer(run, Image(ini, other), kT0 + 3500, [&](Script& s, const PlayerRun& r) {
      s.Click(kT0, c::kSkipFf).Click(kT0 + 400, c::kEject);
      s.Line(kT0 + 800, "insert " + (r.home / "other.cue").string());
      if (std::string(close) == "button") {
        s.Click(kT0 + 1000, c::kEject);
      } else {
        s.Line(kT0 + 1000, "drive-eject");
      }
      s.Snap(kT0 + 2000, r.Shot("loaded")).Click(kT0 + 2100, c::kPlay);
    });
    ExpectCleanEnd(run);
    EXPECT_EQ(ReadFile(run.home / "kstp.INI"), ini + other_entry);
    const Png loaded = run.Snap("loaded");
    EXPECT_EQ(ReadoutText(loaded), "1 0:00 / 0:08");
    EXPECT_GT(CellPixels(loaded, 1, kCurrentRgb), 0);
    EXPECT_GT(CellPixels(loaded, 3, kLitRgb), 0);
    EXPECT_EQ(CellPixels(loaded, 4, kLitRgb), 0);
    // Play starts the new disc's track 1, after its pregap.
    EXPECT_EQ(run.StartSectors(), (std::vector<std::int64_t>{75})) << Describe(run.played);
  }
}

TEST(HeadlessPlayer, EscPowerAndTheRightButtonEndThePlayer) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  const std::string power = "move 28 " + std::to_string(kPanelY + 21);
  const Case cases[] = {{"esc", {"key esc"}},
                        {"power", {power, "down left", "up left"}},
                        {"right button", {"move 300 300", "down right", "up right"}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir home;
    Script s;
    std::int64_t t = kT0;
    for (const std::string& line : k.lines) s.Line(t += 50, line);
    // Never reached when the action above ends the player.
    s.Line(60000, "snap " + (home / "late.png").string()).Line(60001, "quit");
    const RunResult r = Launch(KstpPath(), {}, HeadlessEnv(home, s.text()), 60);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, kClosing)) << r.out;
    EXPECT_FALSE(fs::exists(home / "late.png"));
  }
}

TEST(HeadlessPlayer, SigtermEndsARunningPlayerWithTheClosingLines) {
  // Without a script a headless run is on the real clock and nothing but a
  // signal ends it: first during the start-up pause, then on the panel.
  for (const int after_ms : {1000, 2500}) {
    SCOPED_TRACE(after_ms);
    TempDir home;
    auto env = HeadlessEnv(home, "");
    env.erase("KESTREL_SCRIPT");
    Child player(KstpPath(), {}, env);
    ::usleep(static_cast<useconds_t>(after_ms) * 1000);
    ASSERT_TRUE(player.Signal(SIGTERM));
    const RunResult r = player.Wait(120);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, kClosing)) << r.out;
  }
}

}  // namespace
}  // namespace kestrel::e2e
