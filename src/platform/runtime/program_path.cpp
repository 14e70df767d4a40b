#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/runtime/runtime.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

const std::string* Lookup(const Environment& env, std::string_view name) {
  const auto it = env.find(name);
  return it == env.end() || it->second.empty() ? nullptr : &it->second;
}

// The configuration file is named by dropping the last three characters of
// this path, so a name needs a three-letter extension to lose only that.
std::string DosFileName(std::string name) {
  const bool has_three_letter_extension =
      name.size() > 4 && name[name.size() - 4] == '.' && name.substr(name.size() - 3).find('.') == std::string::npos;
  if (!has_three_letter_extension) name += ".exe";
  return name;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// Where an installed program (read-only folder) keeps its configuration.
std::string UserConfigFolder(const Environment& env, ConfigFolder folder_use) {
  std::string base;
  if (const auto* xdg = Lookup(env, "XDG_CONFIG_HOME"); xdg != nullptr && xdg->front() == '/') {
    base = *xdg;
  } else if (const auto* home = Lookup(env, "HOME"); home != nullptr) {
    base = WithSlash(*home) + ".config";
  } else {
    return {};
  }
  const std::string folder = WithSlash(base) + "kestrel";
  if (folder_use == ConfigFolder::kCreate) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows when the file is created
  }
  return folder;
}

// The folders of the installed system hold programs, not their settings,
// even for root, who may write there.
bool IsSystemFolder(const std::string& folder) {
  for (const char* prefix : {"/usr/", "/bin/", "/sbin/", "/opt/", "/lib/"}) {
    if (WithSlash(folder).starts_with(prefix)) return true;
  }
  return false;
}

// The write bit of the class the user falls in (owner, group, others). Root
// passes access() everywhere, but a folder whose bits say read-only is one the
// user made read-only on purpose.
bool ModeAllowsWrite(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & (::geteuid() == 0 ? (S_IWUSR | S_IWGRP | S_IWOTH) : S_IWOTH)) != 0;
}

// A folder may still refuse new files (sysfs, some network or FUSE mounts).
// So a file is really made: unnamed where the file system can, else named and
// removed.
bool FolderTakesNewFiles(const std::string& folder) {
  if (IsSystemFolder(folder) || !ModeAllowsWrite(folder)) return false;
  if (::access(folder.c_str(), W_OK) != 0) return false;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
  std::string probe = WithSlash(folder) + ".kestrel-probe-XXXXXX";
  const int named = ::mkstemp(probe.data());
  if (named < 0) return false;
  ::close(named);
  ::unlink(probe.c_str());
  return true;
}

// A copy in its build tree, or a portable one that already keeps its
// configuration file beside itself; anything else is an installed copy.
bool KeepsFilesBesideItself(const std::string& folder, const std::string& dos_name) {
  std::error_code ec;
  const std::string ini = dos_name.substr(0, dos_name.size() - 3) + "INI";
  return fs::exists(fs::path(folder) / kBuildTreeMarker, ec) || fs::is_regular_file(fs::path(folder) / ini, ec);
}

}  // namespace

std::string ResolveProgramPath(const std::string& executable_path, const Environment& env, ConfigFolder folder_use) {
  std::error_code ec;
  fs::path exe = executable_path;
  // A bare name was found on PATH; the kernel knows where.
  if (executable_path.find('/') == std::string::npos) {
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) exe = self;
  }
  fs::path resolved = fs::weakly_canonical(fs::absolute(exe, ec), ec);
  if (ec) resolved = fs::absolute(exe, ec);
  const std::string name = DosFileName(resolved.filename().string());

  std::string folder;
  if (const auto* home = Lookup(env, "KESTREL_HOME"); home != nullptr) {
    folder = fs::absolute(*home, ec).lexically_normal().string();
  } else {
    folder = resolved.parent_path().string();
    if (!KeepsFilesBesideItself(folder, name) || !FolderTakesNewFiles(folder)) {
      if (std::string user = UserConfigFolder(env, folder_use); !user.empty()) folder = user;
    }
  }
  return WithSlash(folder) + name;
}

}  // namespace kestrel::platform
