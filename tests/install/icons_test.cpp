// The icons the build renders from the one drawing: every hicolor size a
// square with clear corners, the disc and its hole where they belong, and
// the window's built-in icon the very picture the desktop gets at its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/presenter/png_snapshot.h"
#include "platform/system/window_icon.h"

namespace kestrel::platform {
namespace {

std::filesystem::path BuildDir() {
  const char* dir = std::getenv("KESTREL_BUILD_DIR");
  return dir ? dir : ".";
}

std::optional<RgbaImage> LoadIcon(int size) {
  const std::string name = std::to_string(size) + "x" + std::to_string(size);
  std::ifstream in(BuildDir() / "packaging/icons" / name / "apps/kestrel.png", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return DecodePng(bytes);
}

int Alpha(const RgbaImage& image, int x, int y) {
  return image
      .rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4 +
            3];
}

TEST(Icons, EverySizeShowsTheDiscWithItsHoleOnAClearSquare) {
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const auto icon = LoadIcon(size);
    ASSERT_TRUE(icon) << "no PNG at this size";
    ASSERT_EQ(icon->width, size);
    ASSERT_EQ(icon->height, size);
    const int last = size - 1, mid = size / 2;
    for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) EXPECT_EQ(Alpha(*icon, x, y), 0);
    // The disc is opaque below its hole and beside it; the hole lets the
    // desktop through (at 16 px it covers a pixel only in part).
    EXPECT_EQ(Alpha(*icon, mid, size * 3 / 4), 255);
    EXPECT_EQ(Alpha(*icon, size / 5, mid), 255);
    EXPECT_LT(Alpha(*icon, mid, mid), size >= 32 ? 16 : 200);
  }
}

TEST(Icons, TheWindowCarriesTheRenderedIcon) {
  const RgbaImage& window = WindowIcon();
  const auto desktop = LoadIcon(window.width);
  ASSERT_TRUE(desktop) << "no desktop icon of the window icon's size " << window.width;
  EXPECT_EQ(window.width, 64);
  EXPECT_EQ(window.height, window.width);
  EXPECT_EQ(window.rgba, desktop->rgba);
}

TEST(Icons, DecodingRefusesWhatIsNoPng) {
  const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_FALSE(DecodePng(text));
  EXPECT_FALSE(DecodePng({}));
}

}  // namespace
}  // namespace kestrel::platform
