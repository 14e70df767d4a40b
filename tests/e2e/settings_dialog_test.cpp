// The About and Settings dialog in the built player, worked as a user works
// it: arrows, Save with its confirmation box, closing; checked by the files
// the run leaves, its snapshots and the WAV of what it played afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/player_support.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
namespace c = control;

// The panel is up and the loop running by then.
constexpr std::int64_t kT0 = 3100;
constexpr int kFrames = 588;
constexpr int kSecond = 75;  // sectors

constexpr PanelPoint kSettingsButton{38, 120};
constexpr PanelPoint kSave{449, 99};
constexpr PanelPoint kOk{337, 93};
// Outside the panel, so a snapshot's pointer covers nothing being compared.
constexpr int kAsideX = 600;
constexpr int kAsideY = 460;

// Arrow halves, screen coordinates.
struct ScreenPoint {
  int x, y;
};
constexpr ScreenPoint kScanUp{460, 179};
constexpr ScreenPoint kScanDown{460, 187};
constexpr ScreenPoint kSkipUp{460, 211};
constexpr ScreenPoint kSkipDown{460, 219};

const std::regex kClosing(R"(Grey HARBOUR EDiTiON of kESTREl cd pLAYEr\. Version 1\.00\r\n([^\r\n]+\r\n){6}$)");

std::vector<ImageTrack> FourTracks() { return {{375}, {450}, {525}, {600}}; }

std::string FourTrackIni(int scan_s, int ffrew_s) {
  return IniWith(scan_s, ffrew_s, DiscIdOf(FourTracks()), "Numbered disc",
                 {"First piece", "Second piece", "Third piece", "Fourth piece"});
}

// Script lines in screen coordinates, for the arrows and the pointer aside.
Script& MoveTo(Script& s, std::int64_t at_ms, ScreenPoint p) {
  return s.Line(at_ms, "move " + std::to_string(p.x) + " " + std::to_string(p.y));
}
Script& PressAt(Script& s, std::int64_t at_ms, ScreenPoint p) {
  return MoveTo(s, at_ms, p).Line(at_ms + 10, "down left");
}
// Down and up again before the arrow's flash is over: exactly one step.
Script& Tap(Script& s, std::int64_t at_ms, ScreenPoint p) { return PressAt(s, at_ms, p).Release(at_ms + 40); }
Script& SnapAside(Script& s, std::int64_t at_ms, const fs::path& png) {
  return MoveTo(s, at_ms, {kAsideX, kAsideY}).Snap(at_ms + 20, png);
}

struct DialogRun {
  TempDir home;
  RunResult result;
  Played played;

  fs::path Shot(const std::string& name) const { return home / (name + ".png"); }
  Png Snap(const std::string& name) const { return ReadPng(Shot(name)); }
  fs::path Ini() const { return home / "kstp.INI"; }
  fs::path Backup() const { return home / "kstp.IBK"; }
};

// Runs the player on the four-track image with `ini` beside it; `fill`
// writes the script, which ends with Esc at `end_ms`.
template <typename Fill>
void RunPlayer(DialogRun& run, const std::string& ini, std::int64_t end_ms, Fill fill) {
  WriteNumberedCueImage(run.home.path(), "disc", FourTracks());
  WriteFile(run.Ini(), ini);
  Script script;
  fill(script, run);
  script.Line(end_ms, "key esc");
  auto env = HeadlessEnv(run.home, script.text());
  env["KESTREL_CD"] = (run.home / "disc.cue").string();
  env["KESTREL_SB"] = "none";
  run.result = Launch(KstpPath(), {}, env, 60);
  run.played = ReadPlayed(ReadWav(run.home / "out.wav"));
}

void ExpectCleanEnd(const DialogRun& run) {
  EXPECT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_TRUE(std::regex_search(run.result.out, kClosing)) << run.result.out;
}

// ---- The values in their character cells -----------------------------------

enum class Setting { kScan, kSkip };
constexpr int kValueColumn = 55;

int CellLeft(int column) { return 8 * (column - 1); }
int RowTop(Setting s) { return s == Setting::kScan ? 176 : 208; }

using Glyph = std::array<std::uint32_t, 8 * 16>;

Glyph CellAt(const Png& png, int column, Setting s) {
  Glyph g{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) g[static_cast<std::size_t>(y * 8 + x)] = png.At(CellLeft(column) + x, RowTop(s) + y);
  }
  return g;
}

// The digits as the dialog paints them, taken from dialogs opened on files
// whose values hold all ten digits and a one-digit value's blank ([10]).
// Only the two cells inside the value's frame are used: a wider value runs
// under the frame's edge.
struct Glyphs {
  std::array<Glyph, 11> cells{};
  bool ok = false;
};

const Glyphs& DigitGlyphs() {
  static const Glyphs glyphs = [] {
    Glyphs g;
    g.ok = true;
    const std::array<std::pair<std::string, std::string>, 3> values{{{"12", "34"}, {"56", "78"}, {"90", " 5"}}};
    for (const auto& [scan, skip] : values) {
      DialogRun run;
      RunPlayer(run, FourTrackIni(std::stoi(scan), std::stoi(skip)), kT0 + 500, [](Script& s, const DialogRun& r) {
        s.Click(kT0, kSettingsButton);
        SnapAside(s, kT0 + 300, r.Shot("digits"));
      });
      const Png png = run.Snap("digits");
      g.ok = g.ok && png.ok;
      if (!png.ok) continue;
      for (const auto& [text, setting] : {std::pair{scan, Setting::kScan}, std::pair{skip, Setting::kSkip}}) {
        for (std::size_t k = 0; k < 2; ++k) {
          const std::size_t index = text[k] == ' ' ? 10 : static_cast<std::size_t>(text[k] - '0');
          g.cells[index] = CellAt(png, kValueColumn + static_cast<int>(k), setting);
        }
      }
    }
    return g;
  }();
  return glyphs;
}

// 0..9, 10 for a blank, nullopt for anything else.
std::optional<int> ReadCell(const Png& png, int column, Setting s) {
  const Glyph cell = CellAt(png, column, s);
  for (std::size_t d = 0; d < 11; ++d) {
    if (DigitGlyphs().cells[d] == cell) return static_cast<int>(d);
  }
  return std::nullopt;
}

// The two-cell value a snapshot of the dialog shows.
std::optional<int> ShownValue(const Png& png, Setting s) {
  if (!png.ok || !DigitGlyphs().ok) return std::nullopt;
  const auto tens = ReadCell(png, kValueColumn, s);
  const auto ones = ReadCell(png, kValueColumn + 1, s);
  if (!tens || !ones || *ones == 10) return std::nullopt;
  return *tens == 10 ? *ones : *tens * 10 + *ones;
}

TEST(SettingsDialog, TheDigitCellsAreTellableApart) {
  // Every reading below relies on it.
  const Glyphs& g = DigitGlyphs();
  ASSERT_TRUE(g.ok);
  for (std::size_t a = 0; a < g.cells.size(); ++a) {
    for (std::size_t b = a + 1; b < g.cells.size(); ++b) EXPECT_NE(g.cells[a], g.cells[b]) << a << " vs " << b;
  }
}

// ---- Arrows -----------------------------------------------------------------

TEST(SettingsDialog, EachArrowHalfStepsItsValueAndNothingOutsideTheArrowsSteps) {
  struct Case {
    const char* what;
    ScreenPoint at;
    int scan, skip;  // shown afterwards
    bool hold = false;
  };
  // Values start at 30 and 30; each case follows the one before.
  const Case cases[] = {
      {"scan up, left column", {457, 176}, 31, 30},
      {"scan up, right column", {463, 183}, 32, 30},
      {"scan down, left column", {457, 184}, 31, 30},
      {"scan down, right column", {463, 191}, 30, 30},
      {"skip up", {457, 208}, 30, 31},
      {"skip down", {463, 223}, 30, 30},
      {"held on the cell's leftmost column (scan)", {456, 180}, 30, 30, true},
      {"held on the cell's leftmost column (skip)", {456, 220}, 30, 30, true},
      {"held right of the cell", {464, 180}, 30, 30, true},
      {"held between the fields", {460, 200}, 30, 30, true},
      {"held above the scan field", {460, 175}, 30, 30, true},
  };
  DialogRun run;
  RunPlayer(run, FourTrackIni(30, 30), kT0 + 800 + 700 * std::int64_t{std::size(cases)},
            [&](Script& s, const DialogRun& r) {
              s.Click(kT0, kSettingsButton);
              std::int64_t t = kT0 + 400;
              for (std::size_t i = 0; i < std::size(cases); ++i, t += 700) {
                if (cases[i].hold) {
                  PressAt(s, t, cases[i].at).Release(t + 500);
                } else {
                  Tap(s, t, cases[i].at);
                }
                SnapAside(s, t + 600, r.Shot("case" + std::to_string(i)));
              }
            });
  ExpectCleanEnd(run);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Png png = run.Snap("case" + std::to_string(i));
    EXPECT_EQ(ShownValue(png, Setting::kScan), cases[i].scan);
    EXPECT_EQ(ShownValue(png, Setting::kSkip), cases[i].skip);
  }
}

TEST(SettingsDialog, AHeldArrowStepsAboutTenTimesASecondAndStopsAtTheLimit) {
  DialogRun run;
  // Scan from 40 up to 59 takes 19 steps, skip from 8 down to 1 seven.
  RunPlayer(run, FourTrackIni(40, 8), kT0 + 6500, [](Script& s, const DialogRun& r) {
    s.Click(kT0, kSettingsButton);
    const std::int64_t up = kT0 + 400, down = kT0 + 4000;
    PressAt(s, up, kScanUp);
    for (const std::int64_t at : {500, 1500, 3000}) s.Snap(up + at, r.Shot("up" + std::to_string(at)));
    s.Release(up + 3100);
    PressAt(s, down, kSkipDown);
    for (const std::int64_t at : {300, 1500}) s.Snap(down + at, r.Shot("down" + std::to_string(at)));
    s.Release(down + 1600);
    // At the limits a tap changes nothing either.
    Tap(s, kT0 + 5800, kScanUp);
    Tap(s, kT0 + 6000, kSkipDown);
    SnapAside(s, kT0 + 6300, r.Shot("taps"));
  });
  ExpectCleanEnd(run);
  const auto half = ShownValue(run.Snap("up500"), Setting::kScan);
  const auto later = ShownValue(run.Snap("up1500"), Setting::kScan);
  ASSERT_TRUE(half && later);
  EXPECT_NEAR(*half, 45, 1);
  // One second of held button: about ten steps.
  EXPECT_GE(*later - *half, 9);
  EXPECT_LE(*later - *half, 11);
  EXPECT_EQ(ShownValue(run.Snap("up3000"), Setting::kScan), 59);
  EXPECT_EQ(ShownValue(run.Snap("up3000"), Setting::kSkip), 8);
  const auto early = ShownValue(run.Snap("down300"), Setting::kSkip);
  ASSERT_TRUE(early);
  EXPECT_NEAR(*early, 5, 1);
  EXPECT_EQ(ShownValue(run.Snap("down1500"), Setting::kSkip), 1);
  EXPECT_EQ(ShownValue(run.Snap("taps"), Setting::kScan), 59);
  EXPECT_EQ(ShownValue(run.Snap("taps"), Setting::kSkip), 1);
}

// ---- Saving -----------------------------------------------------------------

TEST(SettingsDialog, SaveThenOkWritesTheNewSettingsAndKeepsTheOldFileAsTheBackup) {
  DialogRun run;
  // A comment line in the settings section and a catalogue entry, both to
  // be carried over as they are.
  std::string ini = FourTrackIni(12, 16);
  ini.insert(ini.find("\r\n\r\n[") + 2, "; kept as written\r\n");
  RunPlayer(run, ini, kT0 + 2200, [](Script& s, const DialogRun&) {
    s.Click(kT0, kSettingsButton);
    Tap(s, kT0 + 400, kScanUp);
    Tap(s, kT0 + 600, kSkipDown);
    Tap(s, kT0 + 800, kSkipDown);
    s.Click(kT0 + 1000, kSave).Click(kT0 + 1400, kOk).Line(kT0 + 1800, "key esc");
  });
  ExpectCleanEnd(run);
  std::string expected = FourTrackIni(13, 14);
  expected.insert(expected.find("\r\n\r\n[") + 2, "; kept as written\r\n");
  EXPECT_EQ(ReadFile(run.Ini()), expected);
  EXPECT_EQ(ReadFile(run.Backup()), ini);
}

// After closing the dialog, Scan plays each track for the scan time the
// dialog set: 2 s (150 sectors) where the file says 4.
void ExpectScanOfTwoSeconds(const DialogRun& run) {
  const auto& st = run.played.stretches;
  const std::vector<int> starts = TrackStarts(FourTracks());
  ASSERT_GE(st.size(), 3u) << Describe(run.played);
  EXPECT_EQ(run.played.foreign, 0) << Describe(run.played);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(st[i].first, std::int64_t{starts[i + 1]} * kFrames) << Describe(run.played);
    EXPECT_EQ(st[i].frames, 2 * kSecond * kFrames) << Describe(run.played);
  }
}

TEST(SettingsDialog, CancelOrAReleaseOutsideSaveSavesNothingAndTheNewValueStillActs) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "released outside Save");
    DialogRun run;
    const std::string ini = FourTrackIni(4, 16);
    RunPlayer(run, ini, kT0 + 8500, [&](Script& s, const DialogRun& r) {
      s.Click(kT0, kSettingsButton);
      Tap(s, kT0 + 400, kScanDown);
      Tap(s, kT0 + 600, kScanDown);
      if (cancel) {
        // The box puts the pointer on Cancel: a click where it stands.
        s.Click(kT0 + 800, kSave).Line(kT0 + 1200, "down left").Release(kT0 + 1300);
      } else {
        s.Press(kT0 + 800, kSave).Line(kT0 + 1000, "move 300 200").Release(kT0 + 1100);
        // No box came up to take the next clicks: the arrows still step.
        Tap(s, kT0 + 1200, kSkipUp);
      }
      SnapAside(s, kT0 + 1500, r.Shot("after"));
      s.Line(kT0 + 1700, "key esc").Click(kT0 + 2000, c::kScan);
    });
    ExpectCleanEnd(run);
    EXPECT_EQ(ReadFile(run.Ini()), ini);
    EXPECT_FALSE(fs::exists(run.Backup()));
    const Png after = run.Snap("after");
    EXPECT_EQ(ShownValue(after, Setting::kScan), 2);
    EXPECT_EQ(ShownValue(after, Setting::kSkip), cancel ? 16 : 17);
    ExpectScanOfTwoSeconds(run);
  }
}

TEST(SettingsDialog, TheConfirmationBoxGivesBackTheScreenUnderIt) {
  DialogRun run;
  RunPlayer(run, FourTrackIni(12, 16), kT0 + 2000, [](Script& s, const DialogRun& r) {
    s.Click(kT0, kSettingsButton);
    // Changed values: what lies around the box is not what the dialog opened with.
    Tap(s, kT0 + 400, kScanUp);
    Tap(s, kT0 + 600, kSkipUp);
    SnapAside(s, kT0 + 800, r.Shot("before"));
    s.Click(kT0 + 900, kSave).Snap(kT0 + 1200, r.Shot("box"));
    s.Line(kT0 + 1300, "down left").Release(kT0 + 1400);
    SnapAside(s, kT0 + 1600, r.Shot("after"));
  });
  ExpectCleanEnd(run);
  const Png before = run.Snap("before"), box = run.Snap("box"), after = run.Snap("after");
  ASSERT_TRUE(before.ok && box.ok && after.ok);
  EXPECT_EQ(ShownValue(before, Setting::kScan), 13);
  // The box covered the character cells of the labels and its own stretch
  // of the dialog ...
  EXPECT_FALSE(
      SameRegion(before, box, CellLeft(44), RowTop(Setting::kScan), CellLeft(54) - 1, RowTop(Setting::kScan) + 15));
  EXPECT_FALSE(SameRegion(before, box, 300, kPanelY + 20, 420, kPanelY + 115));
  // ... and every pixel is back.
  EXPECT_TRUE(SameRegion(before, after, 0, 0, 639, 479));
  EXPECT_FALSE(fs::exists(run.Backup()));
}

// ---- Closing ----------------------------------------------------------------

TEST(SettingsDialog, EscOrTheRightButtonBringsTheWholePanelBack) {
  struct Case {
    const char* what;
    bool right_button;
    bool tray_open;
  };
  const Case cases[] = {
      {"esc, disc in", false, false},
      {"right button, disc in", true, false},
      {"esc, tray open", false, true},
      {"right button, tray open", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DialogRun run;
    RunPlayer(run, FourTrackIni(12, 16), kT0 + 2000, [&](Script& s, const DialogRun& r) {
      std::int64_t t = kT0;
      if (k.tray_open) {
        s.Click(t, c::kEject);
        t += 500;
      }
      SnapAside(s, t, r.Shot("panel"));
      s.Click(t + 100, kSettingsButton);
      SnapAside(s, t + 400, r.Shot("dialog"));
      if (k.right_button) {
        s.Line(t + 500, "move 300 300").Line(t + 520, "down right").Line(t + 600, "up right");
      } else {
        s.Line(t + 500, "key esc");
      }
      SnapAside(s, t + 800, r.Shot("closed"));
    });
    ExpectCleanEnd(run);
    const Png panel = run.Snap("panel"), dialog = run.Snap("dialog"), closed = run.Snap("closed");
    ASSERT_TRUE(panel.ok && dialog.ok && closed.ok);
    // The disc title line shows something to come back: the catalogue's
    // title, or "No disk" with the tray open.
    EXPECT_GT(RegionPixels(panel, 136, 160, 455, 175, kLitRgb), 0);
    EXPECT_FALSE(SameRegion(panel, dialog, 0, kPanelY, 639, kPanelY + 144));
    EXPECT_TRUE(SameRegion(panel, closed, 0, 0, 639, 479));
  }
}

}  // namespace
}  // namespace kestrel::e2e
