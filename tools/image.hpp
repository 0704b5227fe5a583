// A small RGB image with the drawing the map needs: filled rectangles, text
// in a built-in 5x7 bitmap font, and PNG output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

class Image {
 public:
  Image(int width, int height, Rgb fill);
  int width() const { return width_; }
  int height() const { return height_; }
  void set(int x, int y, Rgb c);
  Rgb get(int x, int y) const;  // black outside the picture
  // A line from (x0, y0) to (x1, y1), both ends included, drawn only inside
  // the rectangle clip = {left, top, right, bottom} (inclusive).
  void line(int x0, int y0, int x1, int y1, Rgb c, const int clip[4]);
  void fill(int x0, int y0, int x1, int y1, Rgb c);  // inclusive corners, clipped
  // Text with its top-left corner at (x, y), each font dot scale x scale
  // pixels; characters the font lacks are drawn as blanks.
  void text(int x, int y, const std::string &s, int scale, Rgb c);
  static int text_width(const std::string &s, int scale);
  static int text_height(int scale) { return 7 * scale; }
  // Throws Failure when the file cannot be written; messages name the file
  // shown_as when it is given.
  void write_png(const std::string &path, const std::string &shown_as = "") const;

 private:
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

}  // namespace tool
