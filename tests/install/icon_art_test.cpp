#include "icon_art.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace kestrel::icons {
namespace {

using platform::Rgb8;
using platform::RgbImage;

constexpr Rgb8 kDark{0, 0, 0};
constexpr Rgb8 kBright{200, 200, 200};
constexpr Rgb8 kBack{10, 20, 30};

RgbImage Filled(int w, int h, Rgb8 c) {
  RgbImage image;
  image.width = w;
  image.height = h;
  image.rgb.resize(static_cast<std::size_t>(w * h * 3));
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = c.r;
    image.rgb[i + 1] = c.g;
    image.rgb[i + 2] = c.b;
  }
  return image;
}

void Set(RgbImage& image, int x, int y, Rgb8 c) {
  const auto i = static_cast<std::size_t>((y * image.width + x) * 3);
  image.rgb[i] = c.r;
  image.rgb[i + 1] = c.g;
  image.rgb[i + 2] = c.b;
}

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  friend bool operator==(const Box&, const Box&) = default;
};

Box BoxOf(const RgbImage& image, Rgb8 c) {
  Box b;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) == c) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

TEST(FitIntoSquare, CentresTheArtKeepingTheAspect) {
  struct Case {
    int w, h, size;
    Box expected;
  };
  for (const Case& c :
       {// Reductions: the longer side fills size less two margins of size/16.
        Case{60, 30, 32, {2, 9, 29, 22}}, Case{30, 60, 32, {9, 2, 22, 29}}, Case{61, 34, 16, {1, 4, 14, 11}},
        Case{61, 34, 32, {2, 8, 29, 23}}, Case{61, 34, 48, {3, 12, 44, 34}}, Case{5, 5, 3, {1, 1, 1, 1}},
        // Whole-number enlargements that fill the room, down to a one-pixel margin.
        Case{61, 34, 64, {1, 15, 61, 48}}, Case{61, 34, 128, {3, 30, 124, 97}}, Case{61, 34, 256, {6, 60, 249, 195}},
        // One that would leave too much room is stretched instead.
        Case{100, 50, 256, {16, 72, 239, 183}}}) {
    const RgbImage out = FitIntoSquare(Filled(c.w, c.h, kBright), c.size, kBack);
    ASSERT_EQ(out.width, c.size);
    ASSERT_EQ(out.height, c.size);
    const Box box = BoxOf(out, kBright);
    EXPECT_EQ(box, c.expected) << c.w << "x" << c.h << " into " << c.size;
    // Nothing but the art and the background.
    const int art_pixels = (box.right - box.left + 1) * (box.bottom - box.top + 1);
    int back_pixels = 0;
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) back_pixels += out.At(x, y) == kBack ? 1 : 0;
    EXPECT_EQ(art_pixels + back_pixels, c.size * c.size) << c.w << "x" << c.h << " into " << c.size;
  }
}

TEST(FitIntoSquare, OnePixelStrokesSurviveAReduction) {
  // A 61 x 34 dark field with one vertical and one horizontal line: at 16 px
  // a plain nearest-neighbour pick would skip most columns and rows.
  for (int column = 0; column < 61; ++column) {
    RgbImage art = Filled(61, 34, kDark);
    for (int y = 0; y < 34; ++y) Set(art, column, y, kBright);
    for (int x = 0; x < 61; ++x) Set(art, x, column % 34, kBright);
    const RgbImage out = FitIntoSquare(art, 16, kBack);
    // The vertical line reaches every row of the art's place, the horizontal
    // one every column, each at least at a third of its level somewhere
    // (averaging alone leaves a line split over two pixels at an eighth).
    std::array<int, 16> row_best{}, column_best{};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const Rgb8 c = out.At(x, y);
        if (c == kBack) continue;
        EXPECT_TRUE(c.r == c.g && c.g == c.b) << "a grey stroke stays grey";
        row_best[y] = std::max<int>(row_best[y], c.r);
        column_best[x] = std::max<int>(column_best[x], c.r);
      }
    for (int y = 4; y <= 11; ++y) EXPECT_GE(row_best[y], 60) << "line at " << column << ", row " << y;
    for (int x = 1; x <= 14; ++x) EXPECT_GE(column_best[x], 60) << "line at " << column << ", column " << x;
  }
}

TEST(FitIntoSquare, EnlargesByRepeatingPixels) {
  RgbImage art = Filled(2, 2, kDark);
  Set(art, 1, 0, kBright);
  Set(art, 0, 1, kBright);
  const RgbImage out = FitIntoSquare(art, 16, kBack);  // 7 x 7 blocks, one-pixel margin
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 15; ++x) {
      const bool bright = (x >= 8) != (y >= 8);
      EXPECT_EQ(out.At(x, y), bright ? kBright : kDark) << x << "," << y;
    }
}

TEST(FitIntoSquare, RefusesWhatCannotBeDrawn) {
  EXPECT_THROW(FitIntoSquare(RgbImage{}, 32, kBack), std::invalid_argument);
  EXPECT_THROW(FitIntoSquare(Filled(4, 4, kBright), 2, kBack), std::invalid_argument);
}

TEST(RenderDiscLogo, CutsTheLogoOutInThePanelColours) {
  const LogoArt art = RenderDiscLogo();
  // The letters are 61 pixels wide (from the d's stem to the c's back) and
  // lower than wide; the word above them adds to the height only.
  EXPECT_EQ(art.image.width, 61);
  EXPECT_GT(art.image.height, 30);
  EXPECT_LT(art.image.height, 40);
  EXPECT_EQ(art.background, (Rgb8{0, 0, 0}));
  // The bounding box is tight: every edge row and column holds a drawn pixel.
  const Box bg_free = [&] {
    Box b;
    for (int y = 0; y < art.image.height; ++y)
      for (int x = 0; x < art.image.width; ++x)
        if (!(art.image.At(x, y) == art.background)) {
          b.left = std::min(b.left, x);
          b.right = std::max(b.right, x);
          b.top = std::min(b.top, y);
          b.bottom = std::max(b.bottom, y);
        }
    return b;
  }();
  EXPECT_EQ(bg_free, (Box{0, 0, art.image.width - 1, art.image.height - 1}));
  // Light strokes, dark rounded corners (DAC 5,5,5 of the panel palette) and background.
  std::set<std::uint32_t> colours;
  for (int y = 0; y < art.image.height; ++y)
    for (int x = 0; x < art.image.width; ++x) {
      const Rgb8 c = art.image.At(x, y);
      colours.insert(static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b));
    }
  EXPECT_EQ(colours, (std::set<std::uint32_t>{0x000000, 0x141414, 0xAAAAAA}));
}

TEST(GeneratedIcons, EverySizeIsASquareWithTheLogoCentred) {
  const char* build = std::getenv("KESTREL_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  for (const int size : kIconSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const auto path = std::filesystem::path(build) / "packaging" / "icons" / name / "apps" / "kestrel.png";
    const auto png = platform::ReadPng(path.string());
    ASSERT_TRUE(png.has_value()) << path;
    EXPECT_EQ(png->width, size);
    EXPECT_EQ(png->height, size);
    Box drawn;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (!(png->At(x, y) == Rgb8{0, 0, 0})) {
          drawn.left = std::min(drawn.left, x);
          drawn.right = std::max(drawn.right, x);
          drawn.top = std::min(drawn.top, y);
          drawn.bottom = std::max(drawn.bottom, y);
        }
    EXPECT_GE(drawn.left, 1) << name;
    EXPECT_GE(drawn.top, 1) << name;
    EXPECT_LE(std::abs(drawn.left - (size - 1 - drawn.right)), 1) << name;
    EXPECT_LE(std::abs(drawn.top - (size - 1 - drawn.bottom)), 1) << name;
    EXPECT_GE(drawn.right - drawn.left + 1, size * 3 / 4) << name;
  }
}

}  // namespace
}  // namespace kestrel::icons
