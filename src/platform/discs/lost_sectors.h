// Says which sectors of a drive played as silence: one line a run of
// neighbouring sectors, even when the run spans several reads, at the disc
// time a listener sees.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestrel::platform {

class LostSectors {
 public:
  using Say = std::function<void(const std::string& line)>;
  // `say` gets each line; by default stderr.
  explicit LostSectors(std::string drive, Say say = {});
  ~LostSectors();  // says a run still open
  LostSectors(const LostSectors&) = delete;
  LostSectors& operator=(const LostSectors&) = delete;

  void Lost(std::int32_t lsn);
  // The reads went on up to `end_lsn`: a run that ended before it is said.
  void ReadUpTo(std::int32_t end_lsn);

 private:
  void SayRun();

  std::string drive_;
  Say say_;
  std::int32_t first_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace kestrel::platform
