/*
 * Gathers lost sectors into runs and says each run once, when a sector that does not join it, a
 * later read or the destructor closes it. A count of 0 means that no run is open.
 */
#include "platform/discs/lost_sectors.h"

#include <cstdio>
#include <utility>

#include "platform/discs/disc_source.h"
#include "platform/discs/image_layout.h"

namespace kestrel::platform {

LostSectors::LostSectors(std::string drive, Say say) : drive_(std::move(drive)), say_(std::move(say)) {
  if (!say_) say_ = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

LostSectors::~LostSectors() { SayRun(); }

void LostSectors::Lost(std::int32_t lsn) {
  if (count_ > 0 && lsn == first_ + count_) {
    ++count_;
    return;
  }
  SayRun();
  first_ = lsn;
  count_ = 1;
}

void LostSectors::ReadUpTo(std::int32_t end_lsn) {
  // A read that ends exactly where the run ends keeps it open, as the next sector may be lost too:
  // after losing 100 to 102, 103 keeps the run and 104 says it.
  if (count_ > 0 && end_lsn > first_ + count_) SayRun();
}

void LostSectors::SayRun() {
  if (count_ == 0) return;
  const std::string from = SectorsAsTime(std::int64_t{first_} + kFramesBeforeLsn0);
  say_("kstp: " + drive_ + ": " +
       (count_ == 1 ? "the sector at " + from + " could not be read; it plays as silence"
                    : std::to_string(count_) + " sectors from " + from + " could not be read; they play as silence"));
  count_ = 0;
}

}  // namespace kestrel::platform
