// metoz map: the interpolated field on a latitude/longitude grid as a PNG
// picture, with a colour ramp, a legend bar and flagged points in grey.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "args.hpp"
#include "coast.hpp"
#include "commands.hpp"
#include "errors.hpp"
#include "image.hpp"
#include "output_file.hpp"
#include "params.hpp"
#include "points.hpp"
#include "request.hpp"
#include "time.hpp"

namespace tool {

namespace {

const char *const kHelpHead =
    "usage: metoz map --param NAME --time ISO8601 --files FILE...\n"
    "                 [--correction FILE] --out FILE.png [--grid GRID]\n"
    "                 [--range MIN:MAX] [--scale N] [--nearest-within DURATION]\n"
    "\n"
    "Draws the interpolated values on a latitude/longitude grid as a PNG picture,\n"
    "north up: a colour ramp from dark blue (low) through green and yellow to red\n"
    "(high), flagged points (no valid grid value around them, or outside the\n"
    "grid) in grey, a\n"
    "labelled graticule, coastlines when Debian's gmt-gshhg-low is installed\n"
    "(GSHHG files in $METOZ_GSHHG_DIR, else /usr/share/gmt-gshhg), and below the\n"
    "map a legend bar with the value range and the parameter's unit.  A map on\n"
    "which every point is flagged says so instead of drawing a legend.\n"
    "\n";

const char *const kHelpTail =
    "  --out FILE.png       the picture to write\n"
    "  --grid GRID          LAT0:LAT1:DLAT,LON0:LON1:DLON, one picture cell per point;\n"
    "                       default 89.75:-89.75:0.5,-179.75:179.75:0.5 (the globe)\n"
    "  --range MIN:MAX      values of the two ends of the ramp; default the smallest\n"
    "                       and largest unflagged value\n"
    "  --scale N            each point drawn as N x N pixels; default the smallest\n"
    "                       N that makes the map at least 720 pixels wide\n"
    "  --no-coast           no coastlines\n"
    "  --nearest-within DURATION\n"
    "                       draw an instant at most DURATION (600, 90m, 3h) outside\n"
    "                       the files' steps from the nearest step, as query does\n"
    "\n"
    "The picture is written under a temporary name beside FILE.png and renamed\n"
    "when complete, so FILE.png is never a part of a picture.\n";

// 360 latitudes by 720 longitudes, listed from north to south and west to east. The points are
// centres of half-degree cells, so the cells reach the poles and the 180th meridian exactly.
const char *const kDefaultGrid = "89.75:-89.75:0.5,-179.75:179.75:0.5";

// Marks points without a value; none of the ramp's stops is a grey, so they stand out from real
// values.
const Rgb kGrey{150, 150, 150};
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// Colour of t in [0, 1]: linear between five stops.
Rgb ramp(double t) {
  static const double stops[5][3] = {
      {48, 18, 59}, {40, 120, 220}, {40, 200, 140}, {240, 200, 40}, {200, 30, 30}};
  // Scaled to 0..4 so that the whole part picks the pair of stops and the fraction mixes them: t =
  // 0.6 gives 2.4, so stops 2 and 3 mix at 0.4 into (120, 200, 100).
  t = std::clamp(t, 0.0, 1.0) * 4;
  // t = 1 would give k = 4 and read past the last stop; held at 3, it gives f = 1, which is the
  // last stop itself.
  const int k = std::min(static_cast<int>(t), 3);
  const double f = t - k;
  auto mix = [&](int ch) {
    return static_cast<uint8_t>(std::lround(stops[k][ch] * (1 - f) + stops[k + 1][ch] * f));
  };
  return {mix(0), mix(1), mix(2)};
}

// Five significant digits keep the legend short: 287.456 becomes "287.46".
std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5g", v);
  return buf;
}

// Units of the parameters as the sample data and the README give them.
const char *const kUnits[6] = {"m/s", "m/s", "hPa", "kg/m2", "DU", "%"};

const Rgb kCoast{0, 0, 0};

// The smallest round spacing that puts at most max_lines lines on span degrees.
double graticule_step(double span, int max_lines) {
  // Must stay in ascending order, because the first spacing that fits is returned. With at most 7,
  // a span of 180 degrees gives 30 (180 / 30 = 6) and 360 gives 60.
  static const double steps[] = {0.1, 0.2, 0.25, 0.5, 1,  2,  2.5, 5,
                                 10,  15,  20,   30,  45, 60, 90,  180};
  for (double s : steps)
    if (span / s <= max_lines) return s;
  return 360;
}

std::string degrees(double v) {
  char buf[32];
  // Drops the sign, which the callers show as a letter, and turns rounding residue near zero into
  // a plain 0; repeated addition of a step can leave such residue.
  std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-9 ? 0.0 : std::fabs(v));
  return buf;
}

std::string lat_label(double v) {
  // The equator gets no letter; otherwise -30 becomes "30S".
  if (std::fabs(v) < 1e-9) return "0";
  return degrees(v) + (v > 0 ? "N" : "S");
}

// Longitudes are named within -180..180 whatever the grid's span.
std::string lon_label(double v) {
  // fmod keeps the sign, so the result lies between -360 and 360 and one turn is enough: 190
  // becomes -170, "170W", and -190 becomes 170, "170E".
  double w = std::fmod(v, 360.0);
  if (w > 180 + 1e-9) w -= 360;
  if (w <= -180 - 1e-9) w += 360;
  if (std::fabs(w) < 1e-9) return "0";
  // 180 east and 180 west are the same meridian, so it carries no letter.
  if (std::fabs(std::fabs(w) - 180) < 1e-9) return "180";
  return degrees(w) + (w > 0 ? "E" : "W");
}

// Writes to lo and hi while parsing, so their values count only when the function returns without
// throwing.
void parse_range(const std::string &text, double *lo, double *hi) {
  const UsageError bad("bad range '" + text + "' (MIN:MAX with MIN below MAX)");
  // The search starts at 1 because MIN needs at least one character; ":5" is therefore refused.
  const size_t colon = text.find(':', 1);
  if (colon == std::string::npos) throw bad;
  try {
    size_t used = 0;
    *lo = std::stod(text.substr(0, colon), &used);
    // stod stops at the first character it cannot use, so the count must equal the length of the
    // part, or "1x:5" would pass as 1 to 5.
    if (used != colon) throw bad;
    const std::string rest = text.substr(colon + 1);
    *hi = std::stod(rest, &used);
    if (used != rest.size()) throw bad;
  } catch (const std::logic_error &) {
    // stod reports text that is no number and numbers out of range by exceptions derived from
    // logic_error; both become the same usage error.
    throw bad;
  }
  // stod accepts "inf" and "nan". Written as !(lo < hi), the test refuses NaN too, and equal ends,
  // which would make the ramp divide by zero.
  if (!(*lo < *hi) || !std::isfinite(*lo) || !std::isfinite(*hi)) throw bad;
}

}  // namespace

// Checks all options first, then claims the output file, computes the field, lays out the margins
// and paints in layers: cells, coastlines, graticule, legend. Later layers draw over earlier ones,
// so their order shows in the picture.
int cmd_map(int argc, char **argv) {
  ParsedArgs args;
  if (!parse_request_command(argc, argv,
                             {{"out", OptionDef::Value},
                              {"grid", OptionDef::Value},
                              {"range", OptionDef::Value},
                              {"scale", OptionDef::Value},
                              {"no-coast", OptionDef::Flag},
                              {"nearest-within", OptionDef::Value}},
                             kHelpHead, kHelpTail, &args))
    return kExitOk;
  const RequestPlan plan = request_from_args(args, PlanShape::OneParameterAtTime);
  // Reading the first parameter and the time unchecked relies on the plan shape asked for above,
  // which stands for one parameter at one time.
  const int16_t parm = plan.params[0];
  const Instant time = *plan.time;
  const std::string out = args.value("out");
  // The picture is a PNG whatever the name says, so the name of the file
  // written must say so: the name given, or the one a symbolic link names.
  // A FIFO or a device is written through whatever its name.
  std::string named = out;
  struct stat st;
  // lstat looks at the link itself, where stat would report the file behind it.
  if (lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[4096];
    // readlink adds no terminating zero, so the name is built from the returned length. If it
    // fails, the name as given is judged instead.
    const ssize_t n = readlink(out.c_str(), target, sizeof target - 1);
    if (n > 0) named.assign(target, static_cast<size_t>(n));
  }
  // Here stat follows links, so a link to a device counts as special. A path that does not exist
  // yet is not special and must end in .png.
  const bool special = stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  // Searching for a dot or a slash finds the extension of the last path part only: "maps.d/out"
  // has none, and "a/b.PNG" has one that is lowered to ".png".
  const size_t dot = named.find_last_of("./");
  std::string extension = dot == std::string::npos || named[dot] != '.' ? "" : named.substr(dot);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!special && extension != ".png")
    throw UsageError("--out " + out + ": the map is written as PNG, so its name ends in .png");
  const GridRange grid = parse_grid(args.value_or("grid", kDefaultGrid));
  // Division rounded up: 100 columns give (720 + 99) / 100 = 8, a map 800 pixels wide. A grid of
  // 720 columns or more gets 1.
  int scale = static_cast<int>(std::max<int64_t>(1, (720 + grid.nlon - 1) / grid.nlon));
  if (args.has("scale")) {
    const std::string s = args.value("scale");
    // At most three digits and nothing else, so stoi can neither overflow nor accept a sign or
    // blanks; "0" falls to the last test.
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(s) < 1)
      throw UsageError("bad scale '" + s + "' (a whole number from 1 to 999)");
    scale = std::stoi(s);
  }
  const int64_t map_w = grid.nlon * scale, map_h = grid.nlat * scale;
  // The limit also keeps the later conversions of pixel positions to int within range.
  if (map_w > 20000 || map_h > 20000)
    throw UsageError("the picture would exceed 20000 pixels a side");

  double lo = 0, hi = 0;
  // Parsed before any data are read, so a bad range fails at once.
  if (args.has("range")) parse_range(args.value("range"), &lo, &hi);

  // The picture's temporary file is taken first, so that a folder that takes
  // no file is reported before the work.
  OutputFile file(out);
  const std::vector<Point> points = grid_points(grid);
  Results r;
  run_request(plan, points, {}, [&](size_t first, size_t count, const std::vector<Results> &all) {
    // The callback may run several times; the results are kept at the call that reaches the last
    // point. The code below indexes r by point over the whole grid, so it needs the complete set.
    if (first + count >= points.size()) r = all[0];
  });

  size_t flagged = 0;
  for (size_t k = 0; k < points.size(); ++k)
    flagged += r.flag[k] != 0 || !std::isfinite(r.value[k]);
  const bool all_flagged = flagged == points.size();
  if (!args.has("range")) {
    // Starting from the wrong ends lets the first usable value replace both; if there is none, lo
    // stays above hi, which the test after the loop detects.
    lo = INFINITY;
    hi = -INFINITY;
    for (size_t k = 0; k < points.size(); ++k) {
      if (r.flag[k] != 0 || !std::isfinite(r.value[k])) continue;
      lo = std::min(lo, double(r.value[k]));
      hi = std::max(hi, double(r.value[k]));
    }
    if (!(lo <= hi)) lo = hi = 0;  // every point flagged: no legend is drawn
    // A field of one value would make hi - lo zero. Widened, a constant 5 gets the range 4.5 to
    // 5.5 and is drawn in the middle of the ramp.
    if (lo == hi) lo -= 0.5, hi += 0.5;
  }

  // The graticule: lines of latitude and longitude at a round spacing that
  // gives a few of each, labelled left of and under the map.
  const double lat_top = std::max(grid.lat0, grid.lat1),
               lat_bottom = std::min(grid.lat0, grid.lat1);
  const double lon_left = std::min(grid.lon0, grid.lon1),
               lon_right = std::max(grid.lon0, grid.lon1);
  // Picture x of a longitude and y of a latitude: each point is the centre
  // of its scale x scale cell.
  const double lat_edge_n = lat_top + grid.dlat / 2, lat_edge_s = lat_bottom - grid.dlat / 2;
  // The map's edges lie half a step beyond the outer points: for the default grid -179.75 - 0.25 =
  // -180 and 179.75 + 0.25 = 180.
  const double lon_edge_w = lon_left - grid.dlon / 2, lon_edge_e = lon_right + grid.dlon / 2;
  const double lat_step = graticule_step(lat_edge_n - lat_edge_s, 7);
  const double lon_step = graticule_step(lon_edge_e - lon_edge_w, 7);
  std::vector<double> lats, lons;
  // Starts at the first multiple of the step on or above the south edge; the default grid gives
  // -90, -60 and so on up to 90.
  for (double v = std::ceil(lat_edge_s / lat_step) * lat_step; v <= lat_edge_n; v += lat_step)
    lats.push_back(v);
  for (double v = std::ceil(lon_edge_w / lon_step) * lon_step; v <= lon_edge_e; v += lon_step)
    lons.push_back(v);

  const int ts = map_w >= 480 ? 2 : 1;  // font scale of every text
  const int th = Image::text_height(ts);
  int lat_label_w = 0, lon_label_w = 0;
  for (double v : lats) lat_label_w = std::max(lat_label_w, Image::text_width(lat_label(v), ts));
  for (double v : lons) lon_label_w = std::max(lon_label_w, Image::text_width(lon_label(v), ts));
  // The left margin holds the widest latitude label with its tick and gap, or half a longitude
  // label, whichever is wider, because a longitude label is centred on its line and can stick out
  // past the edge.
  const int ml = std::max(lat_label_w + 3 * ts + 2, lon_label_w / 2 + 2);
  const int mr = lon_label_w / 2 + 4;
  const int mt = th / 2 + 2;
  // At least 240 pixels, so that a tiny map still has room for the legend; the map itself stays at
  // the left margin.
  const int width = static_cast<int>(std::max<int64_t>(ml + map_w + mr, 240));
  const int lon_label_top = mt + static_cast<int>(map_h) + 2 * ts + 1;
  const int bar_top = lon_label_top + th + 8, bar_h = 14;
  const int text_top = bar_top + bar_h + 6;
  const int height = text_top + th + 8;
  Image img(width, height, kWhite);
  const int left = ml;
  // Maps edges to edges, so a point falls in the middle of its cell: the westmost one lies dlon /
  // 2 from the edge, which is scale / 2 pixels.
  auto x_of = [&](double lon) { return left + (lon - lon_edge_w) / grid.dlon * scale; };
  auto y_of = [&](double lat) { return mt + (lat_edge_n - lat) / grid.dlat * scale; };
  // First and last pixel of the map, both inclusive, hence the - 1.
  const int clip[4] = {left, mt, left + static_cast<int>(map_w) - 1,
                       mt + static_cast<int>(map_h) - 1};

  // A grid may run in either direction. These tell whether the first row is the northmost and the
  // first column the westmost, so that the picture has north up and west at the left regardless.
  const bool north_first = grid.lat1 <= grid.lat0, west_first = grid.lon1 >= grid.lon0;
  for (int64_t row = 0; row < grid.nlat; ++row) {
    const int64_t y = mt + (north_first ? row : grid.nlat - 1 - row) * scale;
    for (int64_t col = 0; col < grid.nlon; ++col) {
      // Results are ordered row by row, with longitude running fastest; k follows the grid's
      // order, while x and y follow the picture's.
      const size_t k = static_cast<size_t>(row * grid.nlon + col);
      const int64_t x = left + (west_first ? col : grid.nlon - 1 - col) * scale;
      const Rgb c = r.flag[k] != 0 || !std::isfinite(r.value[k])
                        ? kGrey
                        : ramp((r.value[k] - lo) / (hi - lo));
      img.fill(int(x), int(y), int(x + scale - 1), int(y + scale - 1), c);
    }
  }

  // Coastlines, where Debian's GSHHG data are installed.
  std::string coast_note;
  if (!args.has("no-coast")) {
    const double px_per_degree = static_cast<double>(map_w) / (lon_edge_e - lon_edge_w);
    // Crude shores for a globe of a few pixels a degree, finer ones closer.
    const char res = px_per_degree < 3 ? 'c' : px_per_degree <= 12 ? 'l' : 'i';
    Shore shore = read_shore(res);
    // A second try with 'l' when the preferred set cannot be read. Only if that fails too is the
    // map drawn without coastlines, with a note at the end.
    if (!shore.missing.empty() && res != 'l') shore = read_shore('l');
    if (!shore.missing.empty()) {
      coast_note = "no coastlines: " + shore.missing + " (Debian's gmt-gshhg-low provides them)";
    } else {
      // Shore longitudes run 0..360; each line is drawn at every whole turn
      // that brings it onto the map.
      for (const auto &line : shore.lines) {
        // Starts a whole turn or more west of the map: for a west edge of -180, floor(-540 / 360)
        // * 360 = -720. The turns -720, -360 and 0 are then tried.
        for (double turn = std::floor((lon_edge_w - 360) / 360) * 360; turn <= lon_edge_e;
             turn += 360) {
          // Judged by the first point of the line alone, with 20 degrees of slack for lines that
          // begin a little outside and run into the map.
          if (line.front().first + turn > lon_edge_e + 20 ||
              line.front().first + turn < lon_edge_w - 20)
            continue;
          for (size_t k = 1; k < line.size(); ++k) {
            // floor rather than a bare cast, because positions left of or above the picture are
            // negative and a cast would round them towards it. The clip keeps the segment off the
            // margins.
            img.line(static_cast<int>(std::floor(x_of(line[k - 1].first + turn))),
                     static_cast<int>(std::floor(y_of(line[k - 1].second))),
                     static_cast<int>(std::floor(x_of(line[k].first + turn))),
                     static_cast<int>(std::floor(y_of(line[k].second))), kCoast, clip);
          }
        }
      }
    }
  }

  // Graticule lines lighten what they cross; their labels stand outside.
  auto lighten = [&](int x, int y) {
    // Halfway to white, so the field stays visible through the line: grey 150 becomes 202. Where
    // two lines cross, the pixel is lightened twice.
    const Rgb c = img.get(x, y);
    img.set(x, y,
            {static_cast<uint8_t>((c.r + 255) / 2), static_cast<uint8_t>((c.g + 255) / 2),
             static_cast<uint8_t>((c.b + 255) / 2)});
  };
  for (double v : lats) {
    // A line on the south edge works out one pixel below the last row, since the edge belongs to
    // no cell; the clamp puts it back onto the map.
    const int y = std::clamp(static_cast<int>(std::floor(y_of(v))), clip[1], clip[3]);
    for (int x = clip[0]; x <= clip[2]; ++x) lighten(x, y);
    img.fill(clip[0] - 2 * ts, y, clip[0] - 1, y, kBlack);  // tick
    const std::string t = lat_label(v);
    // Right-aligned against the tick and centred on the line.
    img.text(clip[0] - 3 * ts - 1 - Image::text_width(t, ts), y - th / 2, t, ts, kBlack);
  }
  for (double v : lons) {
    // Clamped for the same reason as the latitudes: the east edge falls one pixel past the last
    // column.
    const int x = std::clamp(static_cast<int>(std::floor(x_of(v))), clip[0], clip[2]);
    for (int y = clip[1]; y <= clip[3]; ++y) lighten(x, y);
    img.fill(x, clip[3] + 1, x, clip[3] + 2 * ts, kBlack);  // tick
    const std::string t = lon_label(v);
    img.text(x - Image::text_width(t, ts) / 2, lon_label_top, t, ts, kBlack);
  }

  // Legend below the map: a bar with the ramp, the range under its ends and
  // the parameter, its unit and the time between them; or, when no point has
  // a value, a line that says so.
  const int bar_x0 = 10, bar_x1 = width - 11;
  std::string title = parameter_name(parm);
  const std::string when = format_instant(time.year, time.day, time.msec);
  title += "  " + when.substr(0, 16) + "Z";
  // Indexed by parameter number, so kUnits must keep the order of the parameters.
  const std::string unit = std::string(" ") + kUnits[parm];
  const std::string lo_text = label(lo) + unit, hi_text = label(hi) + unit;
  if (all_flagged) {
    const std::string none = "every point flagged: no valid grid value";
    img.text((width - Image::text_width(none, ts)) / 2, bar_top + (bar_h - th) / 2, none, ts,
             kBlack);
    // A title wider than the picture is left out rather than cut.
    if (Image::text_width(title, ts) <= width - 8)
      img.text((width - Image::text_width(title, ts)) / 2, text_top, title, ts, kBlack);
  } else {
    // A black block one pixel larger on every side is drawn first; the ramp columns then cover its
    // inside and leave a frame.
    img.fill(bar_x0 - 1, bar_top - 1, bar_x1 + 1, bar_top + bar_h, kBlack);
    for (int x = bar_x0; x <= bar_x1; ++x)
      img.fill(x, bar_top, x, bar_top + bar_h - 1, ramp(double(x - bar_x0) / (bar_x1 - bar_x0)));
    img.text(bar_x0, text_top, lo_text, ts, kBlack);
    img.text(bar_x1 + 1 - Image::text_width(hi_text, ts), text_top, hi_text, ts, kBlack);
    const int room =
        bar_x1 - bar_x0 - Image::text_width(lo_text, ts) - Image::text_width(hi_text, ts);
    // The title goes between the two range texts only if it leaves 24 * ts pixels spare; otherwise
    // it is dropped so that the texts do not run together.
    if (Image::text_width(title, ts) + 4 * ts * 6 <= room)
      img.text((width - Image::text_width(title, ts)) / 2, text_top, title, ts, kBlack);
  }
  // Written to the temporary name first and committed only after the write returns, so a failure
  // in between does not leave a partial picture under the final name.
  img.write_png(file.temp(), out);
  file.commit();

  if (all_flagged)
    std::printf(
        "wrote %s: %d x %d pixels, %s: every one of the %zu points flagged, no value to draw\n",
        out.c_str(), width, height, parameter_name(parm), points.size());
  else
    std::printf("wrote %s: %d x %d pixels, %s from %s to %s, %zu of %zu points flagged\n",
                out.c_str(), width, height, parameter_name(parm), lo_text.c_str(), hi_text.c_str(),
                flagged, points.size());
  // Missing coastlines are only a note, silenced by the quiet setting; the exit status stays ok
  // because the map itself is complete.
  if (!coast_note.empty() && !plan.quiet) report("map", coast_note);
  return kExitOk;
}

}  // namespace tool
