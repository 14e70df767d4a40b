// The BGI-style graphics library the player draws with: a 640 x 480, 16-colour
// screen (the VGA's framebuffer), a viewport with optional clipping, a current
// point, solid one-pixel lines in copy mode, solid bars, the small stroked font
// at sizes 4 and 6, and image save and restore. Coordinates are relative to the
// viewport. TextWidth and TextHeight measure exactly what OutTextXY draws.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/vga/vga.h"

namespace kestrel::platform {

inline constexpr int kDetect = 0;
inline constexpr int kVgaDriver = 9;
inline constexpr int kVgaHi = 2;
inline constexpr int kSmallFont = 2;
inline constexpr int kHorizDir = 0;
inline constexpr int kSolidFill = 1;
inline constexpr int kCopyPut = 0;

struct ViewPort {
  int x1 = 0, y1 = 0, x2 = 639, y2 = 479;
  bool clip = true;
};

class Graphics {
 public:
  explicit Graphics(Vga& vga);

  // Registration of the built-in driver and font: 0 or more on success,
  // negative on failure (which a test can force).
  int RegisterBGIdriver();
  int RegisterBGIfont();
  void ForceRegistrationFailure(bool driver, bool font);

  void DetectGraph(int& driver, int& mode);
  void InitGraph(int& driver, int& mode, std::string_view path);
  void CloseGraph();
  int GraphResult();

  void SetBkColor(int colour);
  void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
  ViewPort GetViewSettings() const { return view_; }
  void ClearViewPort();  // colour 0, current point to (0, 0)
  void ClearDevice();    // whole screen colour 0, viewport reset

  void SetColor(int colour);
  int GetColor() const { return colour_; }

  void MoveTo(int x, int y);
  void MoveRel(int dx, int dy);
  int GetX() const { return cp_x_; }
  int GetY() const { return cp_y_; }
  void LineTo(int x, int y);
  void LineRel(int dx, int dy);
  void Line(int x1, int y1, int x2, int y2);
  void PutPixel(int x, int y, int colour);
  int GetPixel(int x, int y) const;

  void SetFillStyle(int pattern, int colour);
  void Bar(int x1, int y1, int x2, int y2);

  void SetTextStyle(int font, int direction, int size);
  void OutTextXY(int x, int y, std::string_view text);
  int TextWidth(std::string_view text) const;
  int TextHeight(std::string_view text) const;

  // Save and restore a rectangle (both corners included) in copy mode.
  std::uint32_t ImageSize(int x1, int y1, int x2, int y2) const;
  void GetImage(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) const;
  void PutImage(int x, int y, std::span<const std::uint8_t> buffer, int mode);

  Vga& vga() { return vga_; }

 private:
  // Plots one viewport-relative point with clipping.
  void Plot(int x, int y, int colour);
  void DrawLine(int x1, int y1, int x2, int y2, int colour);
  // The screen rectangle drawing may touch: the viewport when clipping, else the screen.
  ViewPort ClipArea() const;
  // Font units to pixels at the current text size.
  int TextScale(int units) const;

  Vga& vga_;
  ViewPort view_{};
  int colour_ = 0;
  int fill_pattern_ = kSolidFill;
  int fill_colour_ = 15;
  int cp_x_ = 0, cp_y_ = 0;
  int text_size_ = 4;
  bool fail_driver_ = false;
  bool fail_font_ = false;
  mutable int result_ = 0;  // GetImage reports a short buffer too
};

}  // namespace kestrel::platform
