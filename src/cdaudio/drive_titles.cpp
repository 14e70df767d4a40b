/*
 * Sends the drive the disc's title and then the track titles, one control block per title.
 */
#include "cdaudio/drive_titles.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "cdaudio/control_block.h"
#include "cdaudio/device_request.h"

namespace kestrel::cdaudio {

namespace {

constexpr std::uint8_t kWriteControlString = 0x04;
constexpr std::uint8_t kDiscTitle = 0;

void SendTitle(Context& ctx, std::uint8_t number, std::string_view title) {
  std::vector<std::uint8_t> block{kWriteControlString, number};
  block.insert(block.end(), title.begin(), title.end());
  // No terminator is added; the count gives the length, so a four-byte title makes 6 bytes. The
  // status is dropped, so a refused title does not stop the rest.
  SendControlBlock(ctx, command::kIoctlOutput, block, static_cast<std::uint32_t>(block.size()));
}

}  // namespace

void TellDriveTitles(Context& ctx, const config::CatalogueTitles& titles) {
  SendTitle(ctx, kDiscTitle, titles.discTitle);
  for (std::size_t i = 0; i < titles.trackTitles.size(); ++i) {
    SendTitle(ctx, static_cast<std::uint8_t>(i + 1), titles.trackTitles[i]);
  }
}

}  // namespace kestrel::cdaudio
