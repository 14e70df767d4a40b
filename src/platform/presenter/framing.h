// Which screen rows the window frames. By default the panel's: the rows the
// program holds the mouse within and the panel's own, with a margin of the
// screen's background; anything but that background drawn outside them
// later widens the frame for good, so nothing drawn is ever cut off.
// The whole screen with KESTREL_FRAME=screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/mouse/mouse.h"
#include "platform/vga/dirty_region.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

// Screen rows top to bottom, both included.
struct ViewRows {
  int top = 0, bottom = Vga::kHeight - 1;
  int height() const { return bottom - top + 1; }
  friend bool operator==(const ViewRows&, const ViewRows&) = default;
};

inline constexpr ViewRows kWholeScreen{0, Vga::kHeight - 1};
// The panel's viewport, where the player and its dialogs draw.
inline constexpr ViewRows kPanelRows{144, 288};
// Rows of background kept above and below what is framed.
inline constexpr int kFrameMargin = 4;

class Framing {
 public:
  explicit Framing(bool whole_screen) : whole_screen_(whole_screen) {}

  // Takes in the program's mouse range and what was drawn in `drawn` since
  // the last call. Outside drawing is watched from the first range on: until
  // then the screen is still being painted (its background included).
  void Update(const Vga& vga, std::optional<MouseRows> range, std::span<const ScreenRect> drawn);
  ViewRows rows() const;
  // At full screen: the framed rows while nothing is drawn outside the
  // panel's, else the whole screen.
  ViewRows full_screen_rows() const;

 private:
  ViewRows Base() const;
  void Widen(const Vga& vga, const ScreenRect& drawn);

  bool whole_screen_;
  std::optional<MouseRows> range_;
  std::optional<std::uint8_t> background_;
  std::optional<ViewRows> widened_;  // the rows drawn outside, with their margin
};

// The colour index most of the rows outside `rows` have.
std::uint8_t BackgroundOutside(const Vga& vga, ViewRows rows);

}  // namespace kestrel::platform
