// make_icons OUTPUT_FOLDER: writes OUTPUT_FOLDER/<N>x<N>/apps/kestrel.png for
// every icon size, laid out as the hicolor icon theme expects.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "icon_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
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
