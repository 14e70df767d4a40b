// libFuzzer: any bytes as the configuration file, read and then saved; the
// backup must hold them exactly and the new file must keep every line.
#include "config/config_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cdaudio/machine_context.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kestrel::testing::MachineContext m;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string ini = (m.folder.path() / "kstp.INI").string();
  const std::string ibk = (m.folder.path() / "kstp.IBK").string();
  kestrel::testing::WriteBytes(ini, bytes);
  m.ctx.config.configBasePath = (m.folder.path() / "kstp.").string();
  m.ctx.config.configFile.Assign(ini);
  kestrel::config::ReadSettings(m.ctx);
  kestrel::config::SaveSettings(m.ctx);
  if (kestrel::testing::ReadBytes(ibk) != bytes) std::abort();
  if (kestrel::fuzz::ReadLines(kestrel::testing::ReadBytes(ini)).size() != kestrel::fuzz::ReadLines(bytes).size()) {
    std::abort();
  }
  return 0;
}
