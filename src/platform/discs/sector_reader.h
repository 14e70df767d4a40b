// How a drive's audio is read: in pieces of at most 25 sectors (one MMC
// command each), a failed piece read again in smaller pieces, and a sector
// that still fails asked for again a bounded number of times, then left as
// silence. The readers
// are passed in, so the fallback order is testable without a drive.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <vector>

namespace kestrel::platform {

// Reads `count` sectors from `lsn` into `out`; true when all were read.
using SectorReadFn = std::function<bool(std::int32_t lsn, int count, std::span<std::uint8_t> out)>;

class SectorReader {
 public:
  static constexpr int kMaxPiece = 25;

  SectorReader(SectorReadFn plain, SectorReadFn careful) : plain_(std::move(plain)), careful_(std::move(careful)) {}

  // Fills count * 2352 bytes of `out`; unreadable sectors are zeros. Returns
  // how many sectors were read.
  int Read(std::int32_t lsn, int count, std::span<std::uint8_t> out);

  // The largest piece tried first; lowered when a drive fails big reads
  // that it manages in smaller pieces.
  int piece_limit() const { return piece_limit_; }

  // The sectors given up as silence since the last call, in order, each
  // only the first time it failed: a replay of a bad patch is not said again.
  std::vector<std::int32_t> TakeNewlyLost();

 private:
  int ReadPiece(std::int32_t lsn, int count, int size_index, std::span<std::uint8_t> out, bool& direct);

  SectorReadFn plain_;
  SectorReadFn careful_;
  int piece_limit_ = kMaxPiece;
  std::set<std::int32_t> lost_;
  std::vector<std::int32_t> newly_lost_;
};

}  // namespace kestrel::platform
