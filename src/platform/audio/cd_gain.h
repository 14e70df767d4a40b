// The CD audio gain the emulated mixer sets: levels 0 (silent) to 15 (full)
// per channel, on a smooth curve between.
#pragma once

namespace kestrel::platform {

class CdGain {
 public:
  virtual ~CdGain() = default;
  virtual void SetCdVolume(int left_level, int right_level) = 0;
};

}  // namespace kestrel::platform
