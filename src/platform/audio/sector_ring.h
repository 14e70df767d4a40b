// A fixed-capacity queue of CD-DA sectors tagged with their LSN, filled by
// the drive's read-ahead and drained by the audio output. Not synchronised:
// its owner holds the lock that guards it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrel::platform {

struct TaggedSector {
  std::int32_t lsn = 0;
  std::array<std::uint8_t, 2352> bytes{};
};

class SectorRing {
 public:
  explicit SectorRing(std::size_t capacity_sectors);

  std::size_t capacity() const { return slots_.size(); }
  std::size_t size() const { return size_; }
  std::size_t free() const { return slots_.size() - size_; }
  bool empty() const { return size_ == 0; }

  // Appends one sector; false (and nothing stored) when the ring is full or
  // `bytes` is not exactly one sector.
  bool Push(std::int32_t lsn, std::span<const std::uint8_t> bytes);
  // Moves the oldest sector into `out`; false when empty.
  bool Pop(TaggedSector& out);
  void Clear();

 private:
  std::vector<TaggedSector> slots_;
  std::size_t head_ = 0;  // oldest
  std::size_t size_ = 0;
};

}  // namespace kestrel::platform
