// Reading the player's front panel back from its PNG snapshots, reading the
// numbered image back from the WAV of what was played, and writing the
// scripts and configuration files of a player run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace kestrel::e2e {

// The panel's colours as a snapshot shows them (6-bit DAC values scaled to 8 bits).
inline constexpr std::uint32_t kLitRgb = 0x04B6F3;      // colour 10
inline constexpr std::uint32_t kUnlitRgb = 0x102810;    // colour 1
inline constexpr std::uint32_t kCurrentRgb = 0xFF5555;  // colour 12
inline constexpr int kPanelY = 144;

// ---- Scripts, in panel coordinates -----------------------------------------
struct PanelPoint {
  int x, y;
};
// Face centres of the panel's controls.
namespace control {
inline constexpr PanelPoint kPower{28, 21};
inline constexpr PanelPoint kPlay{34, 46};
inline constexpr PanelPoint kStop{90, 46};
inline constexpr PanelPoint kScan{34, 78};
inline constexpr PanelPoint kPause{90, 78};
inline constexpr PanelPoint kRepeat{100, 120};
inline constexpr PanelPoint kRev{242, 118};
inline constexpr PanelPoint kSkipRv{298, 118};
inline constexpr PanelPoint kSkipFf{354, 118};
inline constexpr PanelPoint kFf{410, 118};
inline constexpr PanelPoint kEject{586, 62};
inline constexpr PanelPoint Cell(int n) { return {131 + 18 * (n - 1) + 8, 89}; }
}  // namespace control

// Builds a script whose actions come in time order; each Click takes 100 ms.
class Script {
 public:
  Script& Click(std::int64_t at_ms, PanelPoint p);
  Script& Press(std::int64_t at_ms, PanelPoint p);  // move and left down
  Script& Release(std::int64_t at_ms);              // left up
  Script& Snap(std::int64_t at_ms, const std::filesystem::path& png);
  Script& Line(std::int64_t at_ms, const std::string& action);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// ---- The panel in a snapshot -----------------------------------------------
enum class Field { kTrack, kElapsedMinutes, kElapsedSeconds, kLengthMinutes, kLengthSeconds };
// The two-cell number a readout field shows; nullopt when a cell shows no
// digit (a blank cell counts as 0 only where a blank leading digit belongs).
std::optional<int> ReadoutNumber(const Png& png, Field field);
// The readout as "T mm:ss" (e.g. "1 0:04"), or "?" fields for unreadable ones.
std::string ReadoutText(const Png& png);
std::optional<bool> PlayIndicatorLit(const Png& png);  // nullopt: neither colour
// Pixels of `rgb` in the strip cell of track n.
int CellPixels(const Png& png, int n, std::uint32_t rgb);
// The same pixels in the screen rectangle (inclusive corners) of both snapshots.
bool SameRegion(const Png& a, const Png& b, int x0, int y0, int x1, int y1);
int RegionPixels(const Png& png, int x0, int y0, int x1, int y1, std::uint32_t rgb);

// ---- The numbered image and its playback -----------------------------------
// First sector of each track (index 1 .. n; [0] unused) and the lead-out.
std::vector<int> TrackStarts(const std::vector<ImageTrack>& tracks);
// "NNMMSSFF": the highest track and the lead-out's disc time.
std::string DiscIdOf(const std::vector<ImageTrack>& tracks);

// A stretch of the WAV that plays the image without a break: image frames
// first .. first + frames - 1 (frame = sector * 588 + index).
struct Stretch {
  std::int64_t first = 0;
  std::int64_t frames = 0;
  std::int64_t FirstSector() const { return first / 588; }
  std::int64_t EndFrame() const { return first + frames; }
};
// Every stretch in playing order; a frame that is no frame of the image
// (silence, noise) ends a stretch and is counted in `foreign`.
struct Played {
  std::vector<Stretch> stretches;
  std::int64_t foreign = 0;
  std::int64_t total = 0;
};
Played ReadPlayed(const Wav& wav);
std::string Describe(const Played& played);

// ---- Configuration ---------------------------------------------------------
// A kstp.INI with these settings and one catalogue entry.
std::string IniWith(int scan_s, int ffrew_s, const std::string& disc_id, const std::string& disc_title,
                    const std::vector<std::string>& track_titles);

// Runs a command with DISPLAY set; its first output line, or "" on failure.
std::string Command(const std::string& display, const std::string& command);

// A screenshot of window `id` once `ready` accepts it, or the last one tried
// when a limit no busy machine reaches has passed.
Png ScreenshotUntil(const std::string& display, const std::string& id, const std::filesystem::path& shot,
                    const std::function<bool(const Png&)>& ready);

}  // namespace kestrel::e2e
