// The image buffer and its PNG output through libpng.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.hpp"
#include "image.hpp"

namespace tool {

// Pixels lie row by row, three bytes each, so (x, y) starts at byte (y * width + x) * 3: in a
// picture 10 wide, (2, 1) starts at 36. The cast comes first so that the product is not computed
// in int.
Image::Image(int width, int height, Rgb fill)
    : width_(width), height_(height), rgb_(static_cast<size_t>(width) * height * 3) {
  for (size_t k = 0; k < rgb_.size(); k += 3) {
    rgb_[k] = fill.r;
    rgb_[k + 1] = fill.g;
    rgb_[k + 2] = fill.b;
  }
}

// A pixel outside the picture is dropped silently, so line() may run over the edges.
void Image::set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t *p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

Rgb Image::get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0};
  const uint8_t *p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
  return {p[0], p[1], p[2]};
}

// clip holds the left, top, right and bottom pixel, all included. Both ends of the line are drawn
// when they lie inside it.
void Image::line(int x0, int y0, int x1, int y1, Rgb c, const int clip[4]) {
  // Bresenham, every step tested against the clip rectangle.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (x0 >= clip[0] && x0 <= clip[2] && y0 >= clip[1] && y0 <= clip[3]) set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    // Taken once for both tests, since the first one changes err. From (0,0) to (3,1) err starts
    // at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Image::fill(int x0, int y0, int x1, int y1, Rgb c) {
  // With the bounds cut to the picture, a reversed or wholly outside rectangle draws nothing.
  for (int y = std::max(y0, 0); y <= std::min(y1, height_ - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, width_ - 1); ++x) set(x, y, c);
}

namespace {

// libpng's complaints become the text of the Failure instead of lines on
// standard error.
void on_png_error(png_structp png, png_const_charp message) {
  *static_cast<std::string *>(png_get_error_ptr(png)) = message;
  // libpng requires that an error handler does not return; the jump lands at the setjmp in
  // encode_png, which reads the stored message.
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

namespace {

// Writes the picture into f; the reason of a failure, or "".
std::string encode_png(FILE *f, int width, int height, const uint8_t *rgb) {
  std::string why;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return "out of memory";
  }
  // Has to be set before the first call that writes, as any later libpng error returns here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return why.empty() ? "libpng failed" : why;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return "";
}

}  // namespace

void Image::write_png(const std::string &path, const std::string &shown_as) const {
  const std::string &name = shown_as.empty() ? path : shown_as;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) throw Failure("cannot write " + name + ": " + std::strerror(errno));
  // Cleared so that a system reason is added only when one arose during encoding.
  errno = 0;
  const std::string why = encode_png(f, width_, height_, rgb_.data());
  // Saved before fclose, which may change it.
  const int e = errno;
  if (!why.empty()) {
    std::fclose(f);
    throw Failure("cannot write the PNG image " + name + ": " + why +
                  (e != 0 ? std::string(" (") + std::strerror(e) + ")" : ""));
  }
  // Buffered bytes may reach the disk only here, so a full device can first show now.
  if (std::fclose(f) != 0) throw Failure("cannot write " + name + ": " + std::strerror(errno));
}

}  // namespace tool
