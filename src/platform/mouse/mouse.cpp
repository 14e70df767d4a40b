/*
 * Answers the program's INT 33h calls from state that the host side feeds. Host events store a
 * position and button bits, Install puts Handle on the vector, and Handle picks the function by AX
 * and returns results in the registers. Both sides share the state under one mutex, which is
 * released before the pump or the warp listener is called.
 */
#include "platform/mouse/mouse.h"

#include <algorithm>
#include <utility>

namespace kestrel::platform {

namespace {
constexpr int kScreenMaxX = 639;
constexpr int kScreenMaxY = 479;
constexpr std::uint16_t kButtonMask = 0x0007;
}  // namespace

// The handler captures this, so the Mouse must stay alive and in place for as long as the vector
// can be called.
void Mouse::Install(Machine& machine) {
  machine.SetVector(0x33, [this](Regs& regs) { Handle(regs); });
}

// Host positions are held to the range the program set. The warp listener is not called here, so a
// move that came from the host is not sent back to it.
void Mouse::HostMove(int x, int y) {
  std::lock_guard lock(mutex_);
  x_ = x;
  y_ = y;
  Clamp();
}

void Mouse::HostButtons(std::uint16_t bits) {
  std::lock_guard lock(mutex_);
  buttons_ = bits & kButtonMask;
}

bool Mouse::pointer_shown() const {
  std::lock_guard lock(mutex_);
  return present_ && hidden_ == 0;
}

int Mouse::x() const {
  std::lock_guard lock(mutex_);
  return x_;
}

int Mouse::y() const {
  std::lock_guard lock(mutex_);
  return y_;
}

std::uint16_t Mouse::buttons() const {
  std::lock_guard lock(mutex_);
  return buttons_;
}

int Mouse::hide_counter() const {
  std::lock_guard lock(mutex_);
  return hidden_;
}

// A flag tells whether a range was set, since the limits alone cannot: a program that asks for 0
// to 479 gets the same limits as a reset leaves.
std::optional<MouseRows> Mouse::vertical_range() const {
  std::lock_guard lock(mutex_);
  if (!range_set_) return std::nullopt;
  return MouseRows{min_y_, max_y_};
}

// The caller holds mutex_, which is not recursive, so this must not lock it again. std::clamp
// needs min <= max, which function 8 ensures by ordering its bounds.
void Mouse::Clamp() {
  x_ = std::clamp(x_, min_x_, max_x_);
  y_ = std::clamp(y_, min_y_, max_y_);
}

void Mouse::Handle(Regs& regs) {
  // An absent driver behaves like a vector that points at an IRET: AX stays 0 on reset.
  if (!present_) return;

  switch (regs.ax) {
    case 0x0000: {
      std::lock_guard lock(mutex_);
      hidden_ = 1;
      min_x_ = 0;
      max_x_ = kScreenMaxX;
      min_y_ = 0;
      max_y_ = kScreenMaxY;
      range_set_ = false;
      // The centre of the screen: 640 / 2 = 320 and 480 / 2 = 240. The button bits are left as the
      // host last reported them.
      x_ = (kScreenMaxX + 1) / 2;
      y_ = (kScreenMaxY + 1) / 2;
      regs.ax = 0xFFFF;
      regs.bx = 0xFFFF;  // two buttons
      break;
    }
    case 0x0001: {
      std::lock_guard lock(mutex_);
      // The counter stops at 0, so surplus show calls are not saved up, while two hides need two
      // shows.
      if (hidden_ > 0) --hidden_;
      break;
    }
    case 0x0002: {
      std::lock_guard lock(mutex_);
      ++hidden_;
      break;
    }
    case 0x0003: {
      // The host takes in events and paces the caller before the state is read;
      // it may throw QuitRequested, so no lock is held across it.
      if (pump_ != nullptr) pump_->Poll();
      std::lock_guard lock(mutex_);
      regs.bx = buttons_;
      regs.cx = static_cast<std::uint16_t>(x_);
      regs.dx = static_cast<std::uint16_t>(y_);
      break;
    }
    case 0x0004: {
      int x = 0, y = 0;
      {
        std::lock_guard lock(mutex_);
        // Coordinates are signed words: CX = FFFFh is -1 and clamps to the left edge, where an
        // unsigned reading would land on the right one.
        x_ = static_cast<std::int16_t>(regs.cx);
        y_ = static_cast<std::int16_t>(regs.dx);
        Clamp();
        x = x_;
        y = y_;
      }
      // Called with the clamped position and without the lock, because a listener that calls
      // HostMove or x() would otherwise deadlock.
      if (warp_) warp_(x, y);
      break;
    }
    case 0x0008: {
      std::lock_guard lock(mutex_);
      int lo = static_cast<std::int16_t>(regs.cx);
      int hi = static_cast<std::int16_t>(regs.dx);
      // Bounds may come in either order: CX = 400 and DX = 100 give rows 100 to 400.
      if (lo > hi) std::swap(lo, hi);
      min_y_ = std::clamp(lo, 0, kScreenMaxY);
      max_y_ = std::clamp(hi, 0, kScreenMaxY);
      range_set_ = true;
      Clamp();
      break;
    }
    default:
      break;  // functions the player never calls leave the registers alone
  }
}

}  // namespace kestrel::platform
