// What the host can do with the drive from outside the program: the drive's
// own eject button (F8, the script's drive-eject), a disc put into the open
// tray (the script's insert) and an image file dropped on the window.
#pragma once

#include <string>

namespace kestrel::platform {

class DriveButtons {
 public:
  virtual ~DriveButtons() = default;
  // The drive's own button: opens a closed tray, closes an open one.
  virtual void PressEject() = 0;
  // A disc (image path or "demo") into the open tray; false when refused.
  virtual bool Insert(const std::string& what) = 0;
  // A dropped file: put into the tray, which then closes; false when refused.
  virtual bool InsertAndClose(const std::string& path) = 0;
};

}  // namespace kestrel::platform
