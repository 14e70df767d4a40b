// libFuzzer: any bytes as the configuration file for a catalogue lookup; the
// first byte picks the disc's last track. Existing bytes never change.
#include "config/catalogue.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cdaudio/machine_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static kestrel::testing::MachineContext m;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  m.UseConfig(bytes);
  m.ctx.player.discId = "0C2D0C21";
  m.ctx.player.discInfo = kestrel::DiscInfo{0x0A, 1, data[0], 0x002D0C21};
  kestrel::config::LookUpCatalogue(m.ctx);
  const std::string after = kestrel::testing::ReadBytes(m.configPath);
  if (after.compare(0, bytes.size(), bytes) != 0) std::abort();
  return 0;
}
