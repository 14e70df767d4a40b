// Physical CD drives through libcdio. Disc images never come here: libcdio's
// image readers are not safe on hostile input.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/discs/cdio_handle.h"
#include "platform/discs/cdio_log.h"
#include "platform/discs/cdio_text.h"
#include "platform/discs/disc_source.h"
#include "platform/discs/lost_sectors.h"
#include "platform/discs/sector_reader.h"

namespace kestrel::platform {
namespace {

std::string WithCdioReason(std::string message) {
  const std::string reason = TakeLastCdioMessage();
  if (!reason.empty()) message += " (" + reason + ")";
  return message;
}

// Who may read the device: its group, usually "cdrom".
std::string AccessHint(const struct stat& info) {
  std::string group = "cdrom";
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    group = found->gr_name;
  }
  return "add your user to the group '" + group + "' (sudo usermod -aG " + group + " $USER) and log in again";
}

// Reads the TOC once; libcdio caches it per handle anyway.
bool ReadCdioToc(CdIo_t* cdio, Toc& toc, std::string& error) {
  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || first == 0 ||
      first + count - 1 > 99) {
    error = "no disc with a table of contents";
    return false;
  }
  toc = Toc{};
  toc.first_track = first;
  toc.last_track = first + count - 1;
  for (int number = toc.first_track; number <= toc.last_track; ++number) {
    const lsn_t lsn = cdio_get_track_lsn(cdio, static_cast<track_t>(number));
    if (lsn == CDIO_INVALID_LSN || lsn < 0 || (!toc.tracks.empty() && lsn <= toc.tracks.back().start_lsn)) {
      error = "track " + std::to_string(number) + " has no valid start";
      return false;
    }
    const bool audio = cdio_get_track_format(cdio, static_cast<track_t>(number)) == TRACK_FORMAT_AUDIO;
    toc.tracks.push_back(TocTrack{number, lsn, audio});
  }
  const lsn_t leadout = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
  if (leadout == CDIO_INVALID_LSN || leadout <= toc.tracks.back().start_lsn) {
    error = "the disc has no valid lead-out";
    return false;
  }
  toc.leadout_lsn = leadout;
  return true;
}

class CdioSource final : public DiscSource {
 public:
  CdioSource(CdioHandle handle, Toc toc, DiscTitles titles, std::string name)
      : handle_(std::move(handle)),
        toc_(std::move(toc)),
        titles_(std::move(titles)),
        name_(std::move(name)),
        reader_(
            [this](std::int32_t lsn, int count, std::span<std::uint8_t> out) { return PlainRead(lsn, count, out); },
            [this](std::int32_t lsn, int count, std::span<std::uint8_t> out) { return RetryRead(lsn, count, out); }) {}
  CdioSource(const CdioSource&) = delete;
  CdioSource& operator=(const CdioSource&) = delete;
  ~CdioSource() override = default;

  const Toc& toc() const override { return toc_; }
  bool IsPhysicalDrive() const override { return true; }
  DiscTitles titles() const override { return titles_; }
  std::string Describe() const override { return name_; }

  bool ReadAudio(std::int32_t lsn, int count, std::span<std::uint8_t> out) override {
    if (count <= 0 || out.size() < static_cast<std::size_t>(count) * kSectorBytes) return false;
    std::fill_n(out.begin(), static_cast<std::size_t>(count) * kSectorBytes, std::uint8_t{0});
    if (handle_ == nullptr) return false;
    // Only sectors of the program area reach the drive.
    const std::int64_t first = std::max<std::int64_t>(lsn, 0);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{lsn} + count, toc_.leadout_lsn);
    if (first >= end) return false;
    // A data track is silence: the drive refuses it as audio, and every
    // refusal would be retried.
    int read = 0;
    for (std::int64_t at = first; at < end;) {
      const auto [run_end, audio] = TrackRunAt(static_cast<std::int32_t>(at));
      const std::int64_t stop = std::min<std::int64_t>(run_end, end);
      if (audio) {
        std::span<std::uint8_t> part = out.subspan(static_cast<std::size_t>(at - lsn) * kSectorBytes,
                                                   static_cast<std::size_t>(stop - at) * kSectorBytes);
        read += reader_.Read(static_cast<std::int32_t>(at), static_cast<int>(stop - at), part);
      }
      at = stop;
    }
    for (const std::int32_t lost : reader_.TakeNewlyLost()) lost_.Lost(lost);
    lost_.ReadUpTo(static_cast<std::int32_t>(end));
    return read > 0;
  }

  TrayMotion Eject() override {
    if (handle_ == nullptr) return TrayMotion::kFailed;
    CdIo_t* cdio = handle_.release();
    const driver_return_code_t result = cdio_eject_media(&cdio);
    // libcdio destroys the handle and clears the pointer when it succeeds.
    handle_.reset(cdio);
    if (result != DRIVER_OP_SUCCESS) {
      if (std::getenv("KESTREL_DEBUG") != nullptr) {
        std::fprintf(stderr, "kestrel: eject of %s failed: %s\n", name_.c_str(),
                     WithCdioReason(cdio_driver_errmsg(result)).c_str());
      }
      return TrayMotion::kFailed;
    }
    return TrayMotion::kMoved;
  }

 private:
  bool PlainRead(std::int32_t lsn, int count, std::span<std::uint8_t> out) {
    return cdio_read_audio_sectors(handle_.get(), out.data(), lsn, static_cast<std::uint32_t>(count)) ==
           DRIVER_OP_SUCCESS;
  }

  // Where the track holding `lsn` ends, and whether it is audio.
  std::pair<std::int32_t, bool> TrackRunAt(std::int32_t lsn) const {
    for (std::size_t i = 0; i < toc_.tracks.size(); ++i) {
      const std::int32_t next = i + 1 < toc_.tracks.size() ? toc_.tracks[i + 1].start_lsn : toc_.leadout_lsn;
      if (lsn < next) return {next, toc_.tracks[i].audio || lsn < toc_.tracks[i].start_lsn};
    }
    return {toc_.leadout_lsn, true};
  }

  // A sector that failed alone is asked for again, a bounded number of
  // times. Not through paranoia: on a sector that keeps failing, its
  // overlapping re-reads went on for minutes whatever its retry limit.
  bool RetryRead(std::int32_t lsn, int count, std::span<std::uint8_t> out) {
    for (int attempt = 0; attempt < kRetries; ++attempt) {
      if (PlainRead(lsn, count, out)) return true;
    }
    return false;
  }

  static constexpr int kRetries = 2;

  CdioHandle handle_;
  Toc toc_;
  DiscTitles titles_;
  std::string name_;
  SectorReader reader_;
  LostSectors lost_{name_};
};

}  // namespace

std::unique_ptr<DiscSource> OpenCdioDrive(const std::string& device, std::string& error) {
  InstallCdioLogHandler();
  TakeLastCdioMessage();
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) {
    error = "no such device: '" + device + "' (" + std::strerror(errno) + ")";
    return nullptr;
  }
  if (::access(device.c_str(), R_OK) != 0 && errno == EACCES) {
    error = "no read access to the CD drive '" + device + "': " + AccessHint(info);
    return nullptr;
  }
  // Read-write so that the drive's tray can be moved through this handle;
  // read-only when we may not write to the device (eject then fails).
  CdioHandle handle(cdio_open_am(device.c_str(), DRIVER_DEVICE, "MMC_RDWR"));
  if (handle == nullptr) handle.reset(cdio_open(device.c_str(), DRIVER_DEVICE));
  if (handle == nullptr) {
    error = WithCdioReason("cannot open CD drive '" + device + "'");
    return nullptr;
  }
  Toc toc;
  if (!ReadCdioToc(handle.get(), toc, error)) {
    error = WithCdioReason("'" + device + "': " + error);
    return nullptr;
  }
  // libcdio keeps the CD-Text it reads with the handle, and frees it there.
  DiscTitles titles = CdTextTitles(cdio_get_cdtext(handle.get()), toc);
  return std::make_unique<CdioSource>(std::move(handle), std::move(toc), std::move(titles), device);
}

std::string FindFirstCdDrive() {
  // By name only: a drive we may not read is still the user's drive, and
  // its open then says why.
  std::vector<std::string> names = {"/dev/cdrom"};
  std::error_code ec;
  std::vector<std::string> numbered;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 2 && name.starts_with("sr") &&
        std::all_of(name.begin() + 2, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
      numbered.push_back(name);
    }
  }
  std::sort(numbered.begin(), numbered.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const auto& name : numbered) names.push_back("/dev/" + name);
  for (const auto& name : names) {
    if (std::filesystem::is_block_file(name, ec)) return name;
  }
  return {};
}

bool CloseDriveTray(const std::string& device) {
  InstallCdioLogHandler();
  driver_id_t driver = DRIVER_DEVICE;
  return cdio_close_tray(device.c_str(), &driver) == DRIVER_OP_SUCCESS;
}

}  // namespace kestrel::platform
