// The pixels of a request: regular grids, CSV point lists with optional
// times, and the text of the numbers the tool prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "time.hpp"

namespace tool {

struct Point {
  float lat, lon;
};

// A regular grid LAT0:LAT1:DLAT,LON0:LON1:DLON, both ends included, the
// steps positive and taken in the direction from the first end to the second.
struct GridRange {
  double lat0, lat1, dlat, lon0, lon1, dlon;
  int64_t nlat, nlon;
  float lat(int64_t row) const;
  float lon(int64_t col) const;
};
GridRange parse_grid(const std::string &text);
// The points of a grid, row by row (latitudes outer, longitudes inner).
std::vector<Point> grid_points(const GridRange &g);

// Points from a CSV text: one "lat,lon" per line, each a decimal number or
// NaN; blank lines and lines starting with '#' are skipped.  The first other
// line is a header when it names the two columns (lat/latitude and
// lon/longitude, any case, after an optional UTF-8 byte-order mark), and
// "lon,lat" then swaps them; any other line that is not two numbers is an
// error.  source names the input in messages.  Throws UsageError with the
// line number.
//
// With `times`, a third column may give each point's instant (ISO 8601, as
// parse_time reads it): a header then names it "time" (in any position), and
// without a header a third field on a line is its time; times receives one
// entry per point, empty for a point without one.
std::vector<Point> parse_points(const std::string &text, const std::string &source,
                                std::vector<std::optional<Instant>> *times = nullptr);
// Reads a whole file ("-" for standard input); throws UsageError.
std::string read_text_file(const std::string &path);

// Shortest text that reads back as the same float ("45.5", "1013.25", "nan").
std::string format_float(float v);

}  // namespace tool
