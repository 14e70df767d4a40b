/*
 * Turns panel coordinates into timed script lines, and turns a player's output back into values a
 * test can compare. Panel readers take a loaded Png, sample fixed pixels at an offset of kPanelY
 * and match colours exactly. ReadoutText builds on ReadoutNumber, which decodes two seven-segment
 * cells. DiscIdOf builds on TrackStarts, and ReadPlayed undoes a numbering in which each stereo
 * sample pair names its own place in the image. Only Script keeps state between calls, so its
 * lines come out in call order.
 */
#include "e2e/player_support.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace kestrel::e2e {

Script& Script::Line(std::int64_t at_ms, const std::string& action) {
  text_ += std::to_string(at_ms) + " " + action + "\n";
  return *this;
}

// Only y is shifted, since the panel spans the screen's left edge. With Click's release at 100 ms,
// the button is held for 50 ms: Click(3100, {38, 120}) writes "3100 move 38 264", "3150 down left"
// and "3200 up left".
Script& Script::Press(std::int64_t at_ms, PanelPoint p) {
  Line(at_ms, "move " + std::to_string(p.x) + " " + std::to_string(p.y + kPanelY));
  return Line(at_ms + 50, "down left");
}

Script& Script::Release(std::int64_t at_ms) { return Line(at_ms, "up left"); }

Script& Script::Click(std::int64_t at_ms, PanelPoint p) { return Press(at_ms, p).Release(at_ms + 100); }

Script& Script::Snap(std::int64_t at_ms, const std::filesystem::path& png) {
  return Line(at_ms, "snap " + png.string());
}

namespace {

// Left edges of the readout's first cells, screen x; every field is two
// cells 15 pixels apart at panel row 50.
int FieldX(Field f) {
  switch (f) {
    case Field::kTrack:
      return 160;
    case Field::kElapsedMinutes:
      return 230;
    case Field::kElapsedSeconds:
      return 268;
    case Field::kLengthMinutes:
      return 353;
    case Field::kLengthSeconds:
      return 391;
  }
  return 0;
}

constexpr int kReadoutY = kPanelY + 50;

// One pixel inside the middle stroke of each segment a..g of a cell.
constexpr std::array<PanelPoint, 7> kSegmentProbe{{{5, 1}, {10, 5}, {10, 16}, {5, 21}, {1, 16}, {1, 5}, {5, 11}}};
// Indexed by digit. For 1 only segments b and c are lit, which gives 0b0110000.
constexpr std::array<int, 10> kDigitSegments{0b1111110, 0b0110000, 0b1101101, 0b1111001, 0b0110011,
                                             0b1011011, 0b1011111, 0b1110000, 0b1111111, 0b1111011};

// The digit in a cell; 10 for an all-unlit cell; -1 for anything else.
int ReadCell(const Png& png, int x) {
  int bits = 0;
  for (const PanelPoint& p : kSegmentProbe) {
    const std::uint32_t c = png.At(x + p.x, kReadoutY + p.y);
    // One probe in a third colour makes the whole cell unreadable, so a half-faded or covered
    // panel yields no digit.
    if (c != kLitRgb && c != kUnlitRgb) return -1;
    bits = (bits << 1) | (c == kLitRgb ? 1 : 0);
  }
  if (bits == 0) return 10;
  for (int d = 0; d < 10; ++d) {
    if (kDigitSegments[static_cast<std::size_t>(d)] == bits) return d;
  }
  return -1;
}

}  // namespace

std::optional<int> ReadoutNumber(const Png& png, Field field) {
  if (!png.ok) return std::nullopt;
  const int x = FieldX(field);
  const int tens = ReadCell(png, x);
  const int ones = ReadCell(png, x + 15);
  const bool blankLead = field == Field::kElapsedMinutes || field == Field::kLengthMinutes;
  // A blank ones cell reads as 10 and is refused here, while a blank tens cell goes on to the
  // check below.
  if (ones < 0 || ones > 9 || tens < 0) return std::nullopt;
  if (tens == 10) {
    // Only minutes may drop their leading digit: blank and 4 read as 4 there, but give nullopt for
    // seconds or the track.
    if (!blankLead) return std::nullopt;
    return ones;
  }
  return tens * 10 + ones;
}

std::string ReadoutText(const Png& png) {
  auto text = [&](Field f, bool two) {
    const auto v = ReadoutNumber(png, f);
    if (!v) return std::string("?");
    // A field is at most 99, so the buffer has room to spare.
    char s[8];
    std::snprintf(s, sizeof s, two ? "%02d" : "%d", *v);
    return std::string(s);
  };
  return text(Field::kTrack, false) + " " + text(Field::kElapsedMinutes, false) + ":" +
         text(Field::kElapsedSeconds, true) + " / " + text(Field::kLengthMinutes, false) + ":" +
         text(Field::kLengthSeconds, true);
}

std::optional<bool> PlayIndicatorLit(const Png& png) {
  if (!png.ok) return std::nullopt;
  const std::uint32_t c = png.At(470, kPanelY + 22);
  if (c == kLitRgb) return true;
  if (c == kUnlitRgb) return false;
  return std::nullopt;
}

int RegionPixels(const Png& png, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
  if (!png.ok) return 0;
  int count = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) count += png.At(x, y) == rgb ? 1 : 0;
  }
  return count;
}

int CellPixels(const Png& png, int n, std::uint32_t rgb) {
  // Cells are 18 pixels apart and 16 wide, counted from track 1: track 2 covers x 149 to 164.
  const int left = 131 + 18 * (n - 1);
  return RegionPixels(png, left, kPanelY + 82, left + 15, kPanelY + 95, rgb);
}

bool SameRegion(const Png& a, const Png& b, int x0, int y0, int x1, int y1) {
  // Two snapshots that both failed to load do not count as equal.
  if (!a.ok || !b.ok) return false;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (a.At(x, y) != b.At(x, y)) return false;
    }
  }
  return true;
}

std::vector<int> TrackStarts(const std::vector<ImageTrack>& tracks) {
  std::vector<int> starts{0};
  int sector = 0;
  for (const ImageTrack& t : tracks) {
    // A track starts after its pregap. Two tracks of 1000 sectors with pregaps of 150 give {0,
    // 150, 1300, 2300}.
    starts.push_back(sector + t.pregap_sectors);
    sector += t.pregap_sectors + t.sectors;
  }
  starts.push_back(sector);
  return starts;
}

std::string DiscIdOf(const std::vector<ImageTrack>& tracks) {
  // Disc time runs 150 sectors, or two seconds, ahead of the image's sector count. The fields are
  // then printed in hexadecimal: a lead-out of 2300 becomes 2450, or 0:32:50, and with two tracks
  // the id is "02002032".
  const int leadout = TrackStarts(tracks).back() + 150;
  char id[16];
  std::snprintf(id, sizeof id, "%02X%02X%02X%02X", static_cast<unsigned>(tracks.size()),
                static_cast<unsigned>(leadout / 4500), static_cast<unsigned>(leadout / 75 % 60),
                static_cast<unsigned>(leadout % 75));
  return id;
}

Played ReadPlayed(const Wav& wav) {
  Played played;
  const std::size_t frames = wav.channels == 2 ? wav.samples.size() / 2 : 0;
  played.total = static_cast<std::int64_t>(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const int left = wav.samples[2 * i];
    const int right = wav.samples[2 * i + 1];
    // The left sample holds the sector and the right one the index within it, so 2 and 5 mean
    // frame 1181.
    if (left < 0 || right < 0 || right >= 588) {
      ++played.foreign;
      continue;
    }
    const std::int64_t frame = std::int64_t{left} * 588 + right;
    // EndFrame is the image frame expected next; a skip, a jump back or a repeated frame opens a
    // new stretch.
    if (!played.stretches.empty() && played.stretches.back().EndFrame() == frame) {
      ++played.stretches.back().frames;
    } else {
      played.stretches.push_back({frame, 1});
    }
  }
  return played;
}

std::string Describe(const Played& played) {
  std::ostringstream s;
  s << played.total << " frames, " << played.foreign << " foreign; sectors:";
  for (const Stretch& st : played.stretches) {
    // EndFrame is exclusive, hence the - 1 to print the last frame played: 588 frames from 1181
    // show as "2+5..3+4".
    s << " " << st.FirstSector() << "+" << st.first % 588 << ".." << (st.EndFrame() - 1) / 588 << "+"
      << (st.EndFrame() - 1) % 588;
  }
  return s.str();
}

std::string IniWith(int scan_s, int ffrew_s, const std::string& disc_id, const std::string& disc_title,
                    const std::vector<std::string>& track_titles) {
  std::string ini = "[kstp]\r\nScanTime=" + std::to_string(scan_s) + "\r\nFFRewTime=" + std::to_string(ffrew_s) +
                    "\r\n\r\n[" + disc_id + "]\r\nDiscTitle=" + disc_title + "\r\n";
  for (std::size_t k = 0; k < track_titles.size(); ++k) {
    ini += "Track " + std::to_string(k + 1) + "=" + track_titles[k] + "\r\n";
  }
  return ini;
}

std::string Command(const std::string& display, const std::string& command) {
  // The command sits inside single quotes, so it must contain none itself. DISPLAY is set for the
  // shell and thus reaches every part of a compound command.
  const std::string line = "DISPLAY=" + display + " sh -c '" + command + "' 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return {};
  char buf[256] = {};
  std::string out;
  if (std::fgets(buf, sizeof buf, pipe) != nullptr) out = buf;
  const int status = ::pclose(pipe);
  // A failing exit status discards output already read.
  if (status != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

Png ScreenshotUntil(const std::string& display, const std::string& id, const std::filesystem::path& shot,
                    const std::function<bool(const Png&)>& ready) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  Png png;
  // At least one screenshot is tried, and the limit is checked only between tries. After a timeout
  // the result may be unreadable or not accepted by `ready`, so callers must check it.
  do {
    Command(display, "import -window " + id + " " + shot.string() + " && echo ok");
    png = ReadPng(shot);
    if (png.ok && ready(png)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  } while (std::chrono::steady_clock::now() < limit);
  return png;
}

}  // namespace kestrel::e2e
