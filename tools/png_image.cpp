// The image buffer and its PNG output through libpng.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <cstdio>

#include "common.hpp"
#include "image.hpp"

namespace tool {

Image::Image(int width, int height, Rgb fill)
    : width_(width), height_(height), rgb_(static_cast<size_t>(width) * height * 3) {
  for (size_t k = 0; k < rgb_.size(); k += 3) {
    rgb_[k] = fill.r;
    rgb_[k + 1] = fill.g;
    rgb_[k + 2] = fill.b;
  }
}

void Image::set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t *p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void Image::fill(int x0, int y0, int x1, int y1, Rgb c) {
  for (int y = std::max(y0, 0); y <= std::min(y1, height_ - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, width_ - 1); ++x) set(x, y, c);
}

namespace {

// libpng's complaints become the text of the Failure instead of lines on
// standard error.
void on_png_error(png_structp png, png_const_charp message) {
  *static_cast<std::string *>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

void Image::write_png(const std::string &path, const std::string &shown_as) const {
  const std::string &name = shown_as.empty() ? path : shown_as;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) throw Failure("cannot write " + name + ": " + std::strerror(errno));
  std::string why;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    const int e = errno;
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw Failure("cannot write the PNG image " + name + ": " + (why.empty() ? "out of memory" : why) +
                  (e != 0 ? std::string(" (") + std::strerror(e) + ")" : ""));
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height_; ++y)
    png_write_row(png, const_cast<png_bytep>(&rgb_[static_cast<size_t>(y) * width_ * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) throw Failure("cannot write " + name + ": " + std::strerror(errno));
}

}  // namespace tool
