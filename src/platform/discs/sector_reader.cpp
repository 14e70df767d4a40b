#include "platform/discs/sector_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/discs/disc_source.h"

namespace kestrel::platform {
namespace {

// Piece sizes tried in turn; some USB drives fail reads above about 10.
constexpr std::array<int, 3> kPieceSizes = {SectorReader::kMaxPiece, 10, 1};

std::span<std::uint8_t> Sectors(std::span<std::uint8_t> out, int first, int count) {
  return out.subspan(static_cast<std::size_t>(first) * kSectorBytes, static_cast<std::size_t>(count) * kSectorBytes);
}

}  // namespace

int SectorReader::Read(std::int32_t lsn, int count, std::span<std::uint8_t> out) {
  std::size_t first_size = 0;
  while (first_size + 1 < kPieceSizes.size() && kPieceSizes[first_size] > piece_limit_) ++first_size;
  int read = 0;
  for (int done = 0; done < count;) {
    const int piece = std::min(kPieceSizes[first_size], count - done);
    bool direct = false;
    read += ReadPiece(lsn + done, piece, static_cast<int>(first_size), Sectors(out, done, piece), direct);
    done += piece;
  }
  return read;
}

std::vector<std::int32_t> SectorReader::TakeNewlyLost() { return std::exchange(newly_lost_, {}); }

int SectorReader::ReadPiece(std::int32_t lsn, int count, int size_index, std::span<std::uint8_t> out, bool& direct) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});  // a reader may report success without writing
  direct = plain_(lsn, count, out);
  if (direct) return count;
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (count == 1) {
    if (careful_ && careful_(lsn, 1, out)) return 1;
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (lost_.insert(lsn).second) newly_lost_.push_back(lsn);
    return 0;
  }
  std::size_t next = static_cast<std::size_t>(size_index) + 1;
  while (next + 1 < kPieceSizes.size() && kPieceSizes[next] >= count) ++next;
  const int size = kPieceSizes[next];
  int read = 0;
  bool all_direct = true;
  for (int done = 0; done < count;) {
    const int piece = std::min(size, count - done);
    bool piece_direct = false;
    read += ReadPiece(lsn + done, piece, static_cast<int>(next), Sectors(out, done, piece), piece_direct);
    all_direct = all_direct && piece_direct;
    done += piece;
  }
  // Every smaller piece read at once: the drive dislikes reads this big.
  // (Single sectors say nothing: the big read may have hit a bad sector.)
  if (all_direct && size > 1) piece_limit_ = std::min(piece_limit_, size);
  return read;
}

}  // namespace kestrel::platform
