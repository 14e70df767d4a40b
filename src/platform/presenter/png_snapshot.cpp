/*
 * Writes and reads PNG pictures through libpng's simplified API, with PngImage holding the
 * library's state for the length of one call. The Vga overload composes the pixels and passes them
 * to the RgbImage one. A libpng failure comes back as false or nullopt.
 */
#include "platform/presenter/png_snapshot.h"

#include <png.h>

#include <cstring>

#include "platform/presenter/frame.h"

namespace kestrel::platform {

namespace {

// Owns a libpng simplified-API image and frees whatever it holds.
class PngImage {
 public:
  PngImage() {
    // libpng wants the struct zeroed and its version set before first use; zeroing also lets the
    // destructor free an image that was never begun.
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  // A copy would free the same libpng state twice.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;

  png_image* get() { return &image_; }
  png_image* operator->() { return &image_; }

 private:
  png_image image_;
};

}  // namespace

bool WritePng(const std::string& path, const RgbImage& image) {
  // libpng gets a pointer and a row stride but no buffer length, so the size must match exactly: 2
  // by 3 pixels need 18 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3) {
    return false;
  }
  PngImage png;
  png->width = static_cast<png_uint_32>(image.width);
  png->height = static_cast<png_uint_32>(image.height);
  png->format = PNG_FORMAT_RGB;
  return png_image_write_to_file(png.get(), path.c_str(), 0, image.rgb.data(), image.width * 3, nullptr) != 0;
}

bool WritePng(const std::string& path, const Vga& vga, int scale) {
  return WritePng(path, ComposeRgb(vga, std::nullopt, scale));
}

std::optional<RgbImage> ReadPng(const std::string& path) {
  PngImage png;
  if (png_image_begin_read_from_file(png.get(), path.c_str()) == 0) return std::nullopt;
  // This has to sit between begin, which fills in the file's own format, and PNG_IMAGE_SIZE, which
  // computes the buffer size from the format chosen here.
  png->format = PNG_FORMAT_RGB;
  RgbImage image;
  image.width = static_cast<int>(png->width);
  image.height = static_cast<int>(png->height);
  image.rgb.resize(PNG_IMAGE_SIZE(*png.get()));
  if (png_image_finish_read(png.get(), nullptr, image.rgb.data(), 0, nullptr) == 0) return std::nullopt;
  return image;
}

std::optional<RgbaImage> DecodePng(std::span<const std::uint8_t> bytes) {
  PngImage png;
  if (png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size()) == 0) return std::nullopt;
  png->format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = static_cast<int>(png->width);
  image.height = static_cast<int>(png->height);
  image.rgba.resize(PNG_IMAGE_SIZE(*png.get()));
  // Row stride 0 means rows packed without padding.
  if (png_image_finish_read(png.get(), nullptr, image.rgba.data(), 0, nullptr) == 0) return std::nullopt;
  return image;
}

}  // namespace kestrel::platform
