// metoz map: the interpolated field on a latitude/longitude grid as a PNG
// picture, with a colour ramp, a legend bar and flagged points in grey.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands.hpp"
#include "common.hpp"
#include "image.hpp"
#include "output_file.hpp"
#include "request.hpp"

namespace tool {

namespace {

const char *const kHelpHead =
    "usage: metoz map --param NAME --time ISO8601 --files F1 [F2 F3]\n"
    "                 [--correction FILE] --out FILE.png [--grid GRID]\n"
    "                 [--range MIN:MAX] [--scale N]\n"
    "\n"
    "Draws the interpolated values on a latitude/longitude grid as a PNG picture,\n"
    "north up: a colour ramp from dark blue (low) through green and yellow to red\n"
    "(high), points flagged as having no valid grid value around them in grey,\n"
    "and below the map a legend bar with the value range.\n"
    "\n";

const char *const kHelpTail =
    "  --out FILE.png       the picture to write\n"
    "  --grid GRID          LAT0:LAT1:DLAT,LON0:LON1:DLON, one picture cell per point;\n"
    "                       default 89.75:-89.75:0.5,-179.75:179.75:0.5 (the globe)\n"
    "  --range MIN:MAX      values of the two ends of the ramp; default the smallest\n"
    "                       and largest unflagged value\n"
    "  --scale N            each point drawn as N x N pixels; default the smallest\n"
    "                       N that makes the map at least 720 pixels wide\n";

const char *const kDefaultGrid = "89.75:-89.75:0.5,-179.75:179.75:0.5";

const Rgb kGrey{150, 150, 150};
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// Colour of t in [0, 1]: linear between five stops.
Rgb ramp(double t) {
  static const double stops[5][3] = {
      {48, 18, 59}, {40, 120, 220}, {40, 200, 140}, {240, 200, 40}, {200, 30, 30}};
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int k = std::min(static_cast<int>(t), 3);
  const double f = t - k;
  auto mix = [&](int ch) {
    return static_cast<uint8_t>(std::lround(stops[k][ch] * (1 - f) + stops[k + 1][ch] * f));
  };
  return {mix(0), mix(1), mix(2)};
}

std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5g", v);
  return buf;
}

void parse_range(const std::string &text, double *lo, double *hi) {
  const UsageError bad("bad range '" + text + "' (MIN:MAX with MIN below MAX)");
  const size_t colon = text.find(':', 1);
  if (colon == std::string::npos) throw bad;
  try {
    size_t used = 0;
    *lo = std::stod(text.substr(0, colon), &used);
    if (used != colon) throw bad;
    const std::string rest = text.substr(colon + 1);
    *hi = std::stod(rest, &used);
    if (used != rest.size()) throw bad;
  } catch (const std::logic_error &) {
    throw bad;
  }
  if (!(*lo < *hi) || !std::isfinite(*lo) || !std::isfinite(*hi)) throw bad;
}

}  // namespace

int cmd_map(int argc, char **argv) {
  ParsedArgs args;
  if (!parse_request_command(argc, argv, {{"out", OptionDef::Value}, {"grid", OptionDef::Value}, {"range", OptionDef::Value}, {"scale", OptionDef::Value}}, kHelpHead, kHelpTail, &args))
    return kExitOk;
  const RequestPlan plan = request_from_args(args);
  const std::string out = args.value("out");
  const GridRange grid = parse_grid(args.value_or("grid", kDefaultGrid));
  int scale = static_cast<int>(std::max<int64_t>(1, (720 + grid.nlon - 1) / grid.nlon));
  if (args.has("scale")) {
    const std::string s = args.value("scale");
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(s) < 1)
      throw UsageError("bad scale '" + s + "' (a whole number from 1 to 999)");
    scale = std::stoi(s);
  }
  const int64_t map_w = grid.nlon * scale, map_h = grid.nlat * scale;
  if (map_w > 20000 || map_h > 20000) throw UsageError("the picture would exceed 20000 pixels a side");

  double lo = 0, hi = 0;
  if (args.has("range")) parse_range(args.value("range"), &lo, &hi);

  // The picture's temporary file is taken first, so that a folder that takes
  // no file is reported before the work.
  OutputFile file(out);
  const std::vector<Point> points = grid_points(grid);
  const Results r = run_request(plan, points);

  size_t flagged = 0;
  if (!args.has("range")) {
    lo = INFINITY;
    hi = -INFINITY;
    for (size_t k = 0; k < points.size(); ++k) {
      if (r.flag[k] != 0 || !std::isfinite(r.value[k])) continue;
      lo = std::min(lo, double(r.value[k]));
      hi = std::max(hi, double(r.value[k]));
    }
    if (!(lo <= hi)) lo = hi = 0;  // every point flagged
    if (lo == hi) lo -= 0.5, hi += 0.5;
  }
  for (size_t k = 0; k < points.size(); ++k) flagged += r.flag[k] != 0;

  // Legend below the map: a bar with the ramp, the range under its ends and
  // the parameter and time between them.
  const int width = static_cast<int>(std::max<int64_t>(map_w, 240));
  const int ts = width >= 480 ? 2 : 1;
  const int bar_top = static_cast<int>(map_h) + 10, bar_h = 14;
  const int text_top = bar_top + bar_h + 6;
  const int height = text_top + Image::text_height(ts) + 8;
  Image img(width, height, kWhite);
  const int left = static_cast<int>((width - map_w) / 2);

  const bool north_first = grid.lat1 <= grid.lat0, west_first = grid.lon1 >= grid.lon0;
  for (int64_t row = 0; row < grid.nlat; ++row) {
    const int64_t y = (north_first ? row : grid.nlat - 1 - row) * scale;
    for (int64_t col = 0; col < grid.nlon; ++col) {
      const size_t k = static_cast<size_t>(row * grid.nlon + col);
      const int64_t x = left + (west_first ? col : grid.nlon - 1 - col) * scale;
      const Rgb c = r.flag[k] != 0 || !std::isfinite(r.value[k])
                        ? kGrey
                        : ramp((r.value[k] - lo) / (hi - lo));
      img.fill(int(x), int(y), int(x + scale - 1), int(y + scale - 1), c);
    }
  }
  const int bar_x0 = 10, bar_x1 = width - 11;
  img.fill(bar_x0 - 1, bar_top - 1, bar_x1 + 1, bar_top + bar_h, kBlack);
  for (int x = bar_x0; x <= bar_x1; ++x)
    img.fill(x, bar_top, x, bar_top + bar_h - 1, ramp(double(x - bar_x0) / (bar_x1 - bar_x0)));
  const std::string lo_text = label(lo), hi_text = label(hi);
  img.text(bar_x0, text_top, lo_text, ts, kBlack);
  img.text(bar_x1 + 1 - Image::text_width(hi_text, ts), text_top, hi_text, ts, kBlack);
  std::string title = parameter_name(plan.parm);
  const std::string when = format_instant(plan.time.year, plan.time.day, plan.time.msec);
  title += "  " + when.substr(0, 16) + "Z";
  const int room = bar_x1 - bar_x0 - Image::text_width(lo_text, ts) - Image::text_width(hi_text, ts);
  if (Image::text_width(title, ts) + 4 * ts * 6 <= room)
    img.text((width - Image::text_width(title, ts)) / 2, text_top, title, ts, kBlack);
  img.write_png(file.temp(), out);
  file.commit();

  std::printf("wrote %s: %d x %d pixels, %s from %s to %s, %zu of %zu points flagged\n",
              out.c_str(), width, height, parameter_name(plan.parm), lo_text.c_str(),
              hi_text.c_str(), flagged, points.size());
  return kExitOk;
}

}  // namespace tool
