// The mouse driver (INT 33h functions 0, 1, 2, 3, 4, 8). Keeps the pointer
// position, the button bits, the hide counter (the pointer shows only at 0)
// and the vertical range. The pointer is drawn by the presenter over the
// presented picture, never into the framebuffer. Function 3 (read) lets the
// host take in events and pace the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/machine/machine.h"
#include "platform/os/event_pump.h"

namespace kestrel::platform {

// Screen rows the pointer is held within, both included.
struct MouseRows {
  int top = 0, bottom = 0;
  friend bool operator==(const MouseRows&, const MouseRows&) = default;
};

class Mouse {
 public:
  explicit Mouse(bool present = true) : present_(present) {}

  void Install(Machine& machine);
  void SetPump(EventPump* pump) { pump_ = pump; }

  // Host side: events from the window or the script, in screen pixels.
  void HostMove(int x, int y);
  void HostButtons(std::uint16_t bits);  // bit 0 left, bit 1 right, bit 2 middle
  // Called when the program moves the pointer (function 4), so a window can warp the host pointer.
  void SetWarpListener(std::function<void(int x, int y)> listener) { warp_ = std::move(listener); }

  bool present() const { return present_; }
  bool pointer_shown() const;
  int x() const;
  int y() const;
  std::uint16_t buttons() const;
  int hide_counter() const;
  // The range the program set with function 8; none until then and after a reset.
  std::optional<MouseRows> vertical_range() const;

 private:
  void Handle(Regs& regs);
  void Clamp();

  mutable std::mutex mutex_;
  bool present_;
  int x_ = 320, y_ = 240;
  std::uint16_t buttons_ = 0;
  int hidden_ = 1;  // after a reset the pointer is hidden
  int min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 479;
  bool range_set_ = false;
  EventPump* pump_ = nullptr;
  std::function<void(int, int)> warp_;
};

}  // namespace kestrel::platform
