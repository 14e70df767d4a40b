// make_icons OUTPUT_FOLDER: writes OUTPUT_FOLDER/<N>x<N>/apps/kestrel.png for
// every icon size, laid out as the hicolor icon theme expects.
// make_icons --pixels SIZE FILE: writes the SIZE x SIZE icon as a C++
// initializer (width, height, then the RGB bytes), which the player builds
// in as its window's icon, so it reads no file for it at run time.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "icon_art.h"

namespace {

int WritePixels(int size, const std::string& file) {
  const kestrel::icons::LogoArt art = kestrel::icons::RenderDiscLogo();
  const kestrel::platform::RgbImage image = kestrel::icons::FitIntoSquare(art.image, size, art.background);
  std::ofstream out(file, std::ios::trunc);
  out << "// Drawn by make_icons from the panel's disc logo; do not edit.\n";
  out << image.width << ", " << image.height << ", {";
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    out << (i % 24 == 0 ? "\n" : " ") << static_cast<int>(image.rgb[i]) << ",";
  }
  out << "\n}\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--pixels") {
    try {
      return WritePixels(std::stoi(argv[2]), argv[3]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_icons: %s\n", e.what());
      return 1;
    }
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER | make_icons --pixels SIZE FILE\n");
    return 2;
  }
  try {
    const kestrel::icons::LogoArt art = kestrel::icons::RenderDiscLogo();
    for (const int size : kestrel::icons::kIconSizes) {
      const std::string name = std::to_string(size) + "x" + std::to_string(size);
      const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
      std::filesystem::create_directories(folder);
      const std::string file = (folder / "kestrel.png").string();
      if (!kestrel::platform::WritePng(file, kestrel::icons::FitIntoSquare(art.image, size, art.background))) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", file.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
