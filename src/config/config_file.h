// The configuration file beside the program: its default content, reading
// the two settings, and saving them with a backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/context.h"

namespace kestrel::config {

// The number syntax of a setting: optional leading spaces, an optional sign,
// decimal digits or "$" and hexadecimal digits, nothing after, -32768..32767.
std::optional<std::int16_t> ParseSettingNumber(std::string_view text);

// Binds configFile to configBasePath + "INI"; creates the default file when it
// cannot be opened for reading; then reads the settings.
void PrepareConfigFile(Context& ctx, const std::string& programPath);
void CreateDefaultConfig(Context& ctx, const std::string& basePath);
void ReadSettings(Context& ctx);
void SaveSettings(Context& ctx);
// Held around a read-modify-write of the file, so players sharing the folder take turns.
platform::FolderLock LockConfigFolder(const Context& ctx);
// Whether the files may be written under `lock`. Without the lock another
// player's change could be lost: the run goes on without saving, said once.
bool MayWrite(Context& ctx, const platform::FolderLock& lock);

}  // namespace kestrel::config
