#include "config/config_file.h"

#include <array>

namespace kestrel::config {
namespace {

using platform::TextFile;

constexpr std::string_view kScanTimeKey = "ScanTime";
constexpr std::string_view kFfRewTimeKey = "FFRewTime";
constexpr std::int16_t kDefaultScanTime = 12;
constexpr std::int16_t kDefaultFfRewTime = 16;

// Code locations of the fatal report, one for each call that can fail.
namespace loc {
constexpr std::uint32_t kSegment = 0x0C4E'0000;
constexpr std::uint32_t kPrepareReset = kSegment | 0x0012;
constexpr std::uint32_t kPrepareRestore = kSegment | 0x0016;
constexpr std::uint32_t kCreateRewrite = kSegment | 0x0021;
constexpr std::uint32_t kCreateWrite = kSegment | 0x0047;
constexpr std::uint32_t kCreateClose = kSegment | 0x0091;
constexpr std::uint32_t kReadReset = kSegment | 0x00D2;
constexpr std::uint32_t kReadLine = kSegment | 0x0104;
constexpr std::uint32_t kReadClose = kSegment | 0x0139;
constexpr std::uint32_t kSaveRename = kSegment | 0x0187;
constexpr std::uint32_t kSaveRewrite = kSegment | 0x01A3;
constexpr std::uint32_t kSaveBackupReset = kSegment | 0x01C0;
constexpr std::uint32_t kSaveHeaderRead = kSegment | 0x01E5;
constexpr std::uint32_t kSaveHeaderWrite = kSegment | 0x01F8;
constexpr std::uint32_t kSaveSettingsRead = kSegment | 0x0212;
constexpr std::uint32_t kSaveSettingsWrite = kSegment | 0x022C;
constexpr std::uint32_t kSaveCopyRead = kSegment | 0x0241;
constexpr std::uint32_t kSaveCopyWrite = kSegment | 0x0257;
constexpr std::uint32_t kSaveBackupClose = kSegment | 0x026E;
constexpr std::uint32_t kSaveClose = kSegment | 0x0283;
}  // namespace loc

void Check(Context& ctx, int dos_error, std::uint32_t location) {
  if (dos_error != 0) ctx.runtime.RunError(dos_error, location);
}

std::string IniPath(const Context& ctx) { return ctx.config.configBasePath + "INI"; }
std::string IbkPath(const Context& ctx) { return ctx.config.configBasePath + "IBK"; }
std::string LockPath(const Context& ctx) { return ctx.config.configBasePath + "LCK"; }

// The program's name between the last folder separator and the final dot;
// "/" counts as a separator just as "\" does.
std::string ProgramBaseName(const std::string& basePath) {
  std::string name = basePath;
  const auto sep = name.find_last_of("\\/");
  if (sep != std::string::npos) name.erase(0, sep + 1);
  if (!name.empty()) name.pop_back();
  return name;
}

bool Contains(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ReadSetting(Context& ctx, std::string_view key, std::int16_t& setting) {
  TextFile& file = ctx.config.configFile;
  Check(ctx, file.Reset(), loc::kReadReset);
  std::string line;
  while (!file.Eof()) {
    Check(ctx, file.ReadLine(line), loc::kReadLine);
    if (!Contains(line, key)) continue;
    // Whatever stands in the key's place and the one after it is dropped.
    const std::size_t cut = std::min(line.size(), key.size() + 1);
    if (const auto value = ParseSettingNumber(std::string_view(line).substr(cut))) setting = *value;
    return;
  }
}

}  // namespace

std::optional<std::int16_t> ParseSettingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  constexpr std::int32_t kLimit = 32768;  // the magnitude of the lowest value
  std::int32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit < 0 || digit >= base) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) return std::nullopt;  // also keeps long digit runs from overflowing
  }
  const std::int32_t value = negative ? -magnitude : magnitude;
  if (value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

platform::FolderLock LockConfigFolder(const Context& ctx) { return platform::FolderLock(LockPath(ctx)); }

bool MayWrite(Context& ctx, const platform::FolderLock& lock) {
  if (lock.permits_writing()) return true;
  if (!ctx.config.lockRefusalSaid) ctx.runtime.Report(lock.refusal() + "; going on without saving");
  ctx.config.lockRefusalSaid = true;
  return false;
}

void PrepareConfigFile(Context& ctx, const std::string& programPath) {
  ctx.config.configBasePath = programPath.size() >= 3 ? programPath.substr(0, programPath.size() - 3) : std::string{};
  TextFile& file = ctx.config.configFile;
  file.Assign(IniPath(ctx));
  // Another player starting beside this one must not create its default file
  // over the one made (or restored) here.
  const platform::FolderLock lock = LockConfigFolder(ctx);
  const bool mayWrite = MayWrite(ctx, lock);
  // A write cut short leaves the whole previous file as the backup: that is
  // the catalogue, not an empty default file. A missing file is the user's
  // way to start afresh: the defaults, and the backup as it is.
  platform::LostFile lost = platform::LostFile::kNone;
  if (mayWrite) Check(ctx, platform::RestoreLostFile(IniPath(ctx), IbkPath(ctx), lost), loc::kPrepareRestore);
  if (lost != platform::LostFile::kNone) {
    const char* what = lost == platform::LostFile::kEmpty ? " was empty" : " was cut short";
    ctx.runtime.Report(IniPath(ctx) + what + "; restored it from " + IbkPath(ctx));
  }
  const int rc = file.Reset();
  if (rc == 0) {
    file.Close();
  } else if (rc == platform::dos_error::kFileNotFound || rc == platform::dos_error::kPathNotFound) {
    if (!mayWrite) {
      // The defaults the file would hold, kept only for this run.
      ctx.settings.scanTime = kDefaultScanTime;
      ctx.settings.ffRewTime = kDefaultFfRewTime;
      return;
    }
    CreateDefaultConfig(ctx, ctx.config.configBasePath);
  } else {
    // A file that is there but cannot be read (no read permission, no free
    // handle) holds the user's catalogue: emptying it would lose that.
    ctx.runtime.RunError(rc, loc::kPrepareReset);
  }
  ReadSettings(ctx);
}

void CreateDefaultConfig(Context& ctx, const std::string& basePath) {
  TextFile& file = ctx.config.configFile;
  file.Assign(basePath + "INI");
  Check(ctx, file.Rewrite(), loc::kCreateRewrite);
  std::string header = "[";
  header.append(ProgramBaseName(basePath)).append("]");
  const std::array<std::string, 3> lines = {header, std::string(kScanTimeKey) + "=" + std::to_string(kDefaultScanTime),
                                            std::string(kFfRewTimeKey) + "=" + std::to_string(kDefaultFfRewTime)};
  for (const auto& line : lines) Check(ctx, file.WriteLine(line), loc::kCreateWrite);
  Check(ctx, file.Close(), loc::kCreateClose);
}

void ReadSettings(Context& ctx) {
  ReadSetting(ctx, kScanTimeKey, ctx.settings.scanTime);
  ReadSetting(ctx, kFfRewTimeKey, ctx.settings.ffRewTime);
  Check(ctx, ctx.config.configFile.Close(), loc::kReadClose);
}

void SaveSettings(Context& ctx) {
  const std::string ini = IniPath(ctx);
  const std::string ibk = IbkPath(ctx);
  TextFile& out = ctx.config.configFile;
  if (out.IsOpen()) out.Close();
  out.Assign(ini);
  // Players sharing the folder take turns, and the file is read afresh under
  // the lock, so what another player saved or filed is carried along.
  const platform::FolderLock lock = LockConfigFolder(ctx);
  if (!MayWrite(ctx, lock)) return;

  // The previous file becomes the backup in one step, replacing the old
  // backup, and the file itself is replaced only when the new one is whole:
  // there is a whole configuration file at every moment. A backup that cannot
  // be made stops here, before anything is written.
  Check(ctx, platform::KeepBackupCopy(ini, ibk), loc::kSaveRename);
  Check(ctx, out.Rewrite(), loc::kSaveRewrite);
  TextFile backup;
  backup.Assign(ibk);
  Check(ctx, backup.Reset(), loc::kSaveBackupReset);

  std::string line;
  if (!backup.Eof()) {
    Check(ctx, backup.ReadLine(line), loc::kSaveHeaderRead);
    Check(ctx, out.WriteLine(line), loc::kSaveHeaderWrite);
  }
  while (!backup.Eof()) {
    Check(ctx, backup.ReadLine(line), loc::kSaveSettingsRead);
    std::string written = line;
    if (Contains(line, kScanTimeKey)) {
      written = std::string(kScanTimeKey) + "=" + std::to_string(ctx.settings.scanTime);
    } else if (Contains(line, kFfRewTimeKey)) {
      written = std::string(kFfRewTimeKey) + "=" + std::to_string(ctx.settings.ffRewTime);
    }
    Check(ctx, out.WriteLine(written), loc::kSaveSettingsWrite);
    if (Contains(line, "[")) break;
  }
  while (!backup.Eof()) {
    Check(ctx, backup.ReadLine(line), loc::kSaveCopyRead);
    Check(ctx, out.WriteLine(line), loc::kSaveCopyWrite);
  }
  Check(ctx, backup.Close(), loc::kSaveBackupClose);
  Check(ctx, out.Close(), loc::kSaveClose);
}

}  // namespace kestrel::config
