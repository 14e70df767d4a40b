/*
 * Queues sectors in a fixed circular vector; head_ and size_ together place the next write, so
 * full and empty differ without a spare slot.
 */
#include "platform/audio/sector_ring.h"

#include <algorithm>

namespace kestrel::platform {

// At least one slot, as the index arithmetic divides by the slot count.
SectorRing::SectorRing(std::size_t capacity_sectors) : slots_(std::max<std::size_t>(capacity_sectors, 1)) {}

bool SectorRing::Push(std::int32_t lsn, std::span<const std::uint8_t> bytes) {
  if (size_ == slots_.size() || bytes.size() != TaggedSector{}.bytes.size()) return false;
  TaggedSector& slot = slots_[(head_ + size_) % slots_.size()];
  slot.lsn = lsn;
  std::copy(bytes.begin(), bytes.end(), slot.bytes.begin());
  ++size_;
  return true;
}

bool SectorRing::Pop(TaggedSector& out) {
  if (size_ == 0) return false;
  out = slots_[head_];
  head_ = (head_ + 1) % slots_.size();
  --size_;
  return true;
}

void SectorRing::Clear() {
  head_ = 0;
  size_ = 0;
}

}  // namespace kestrel::platform
