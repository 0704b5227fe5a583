// Pixel lists: regular grids, CSV point files and the text of numbers.
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "errors.hpp"
#include "points.hpp"
#include "time.hpp"

namespace tool {

namespace {

// Largest number of points a grid may have (about 800 MB of results).
constexpr int64_t kMaxGridPoints = 50'000'000;

std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A whole field as a finite double.
bool to_double(const std::string &field, double *v) {
  const std::string t = trim(field);
  if (t.empty()) return false;
  const char *first = t.data();
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, t.data() + t.size(), *v);
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(*v);
}

void parse_range(const std::string &part, const char *what, double *a, double *b, double *step,
                 int64_t *count) {
  const UsageError bad(std::string("bad ") + what + " range '" + part +
                       "' (FIRST:LAST:STEP with a positive STEP)");
  const size_t c1 = part.find(':');
  const size_t c2 = c1 == std::string::npos ? c1 : part.find(':', c1 + 1);
  if (c2 == std::string::npos) throw bad;
  if (!to_double(part.substr(0, c1), a) || !to_double(part.substr(c1 + 1, c2 - c1 - 1), b) ||
      !to_double(part.substr(c2 + 1), step) || *step <= 0)
    throw bad;
  // A last point within a millionth of a step of the end still counts.
  const double n = std::floor(std::fabs(*b - *a) / *step + 1e-6);
  if (n >= double(kMaxGridPoints))
    throw UsageError(std::string("too many ") + what + "s in '" + part + "'");
  *count = static_cast<int64_t>(n) + 1;
}

}  // namespace

float GridRange::lat(int64_t row) const {
  return static_cast<float>(lat0 + (lat1 >= lat0 ? 1 : -1) * dlat * static_cast<double>(row));
}

float GridRange::lon(int64_t col) const {
  return static_cast<float>(lon0 + (lon1 >= lon0 ? 1 : -1) * dlon * static_cast<double>(col));
}

GridRange parse_grid(const std::string &text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos)
    throw UsageError("bad grid '" + text + "' (LAT0:LAT1:DLAT,LON0:LON1:DLON)");
  GridRange g{};
  parse_range(text.substr(0, comma), "latitude", &g.lat0, &g.lat1, &g.dlat, &g.nlat);
  parse_range(text.substr(comma + 1), "longitude", &g.lon0, &g.lon1, &g.dlon, &g.nlon);
  if (std::fabs(g.lat0) > 90 || std::fabs(g.lat1) > 90)
    throw UsageError("bad grid '" + text + "': latitudes lie within -90..90");
  if (g.nlat * g.nlon > kMaxGridPoints)
    throw UsageError("grid '" + text + "' has more than " + std::to_string(kMaxGridPoints) +
                     " points");
  return g;
}

std::vector<Point> grid_points(const GridRange &g) {
  std::vector<Point> pts;
  pts.reserve(static_cast<size_t>(g.nlat * g.nlon));
  for (int64_t r = 0; r < g.nlat; ++r)
    for (int64_t c = 0; c < g.nlon; ++c) pts.push_back({g.lat(r), g.lon(c)});
  return pts;
}

namespace {

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A coordinate of a data line: a decimal number, or NaN (a pixel without a
// position, which the library answers with its flag).  Infinities and
// anything else are not coordinates.
bool to_coordinate(const std::string &field, double *v) {
  const std::string t = lower(trim(field));
  if (t == "nan" || t == "+nan" || t == "-nan") {
    *v = std::nan("");
    return true;
  }
  return to_double(field, v);
}

// 0 when the field names the latitude column, 1 the longitude, 2 the time,
// -1 none of them.
int column_name(const std::string &field) {
  const std::string t = lower(trim(field));
  if (t == "lat" || t == "latitude") return 0;
  if (t == "lon" || t == "longitude") return 1;
  if (t == "time") return 2;
  return -1;
}

std::vector<std::string> split_fields(const std::string &line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t comma = line.find(',', from);
    fields.push_back(
        line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

// Where each column is: positions of the latitude, the longitude and the
// time (-1 for none), as a header names them or in the order lat,lon,time.
struct Columns {
  int lat = 0, lon = 1, time = -1;
  size_t count = 2;
  bool from_header = false;
  std::string order() const {
    std::vector<std::string> names(count);
    names[static_cast<size_t>(lat)] = "lat";
    names[static_cast<size_t>(lon)] = "lon";
    if (time >= 0) names[static_cast<size_t>(time)] = "time";
    std::string out = names[0];
    for (size_t k = 1; k < count; ++k) out += "," + names[k];
    return out;
  }
};

// The columns a first line names, each once: lat/latitude, lon/longitude and,
// when times are read, time.
bool header_columns(const std::vector<std::string> &fields, bool with_time, Columns *c) {
  if (fields.size() != 2 && !(with_time && fields.size() == 3)) return false;
  int at[3] = {-1, -1, -1};
  for (size_t k = 0; k < fields.size(); ++k) {
    const int name = column_name(fields[k]);
    if (name < 0 || at[name] >= 0) return false;
    at[name] = static_cast<int>(k);
  }
  if (at[0] < 0 || at[1] < 0) return false;
  *c = {at[0], at[1], at[2], fields.size(), true};
  return true;
}

// An input line as an error line quotes it: at most 200 bytes, cut where a
// character starts, with the length of the whole line when cut (a line of
// megabytes would otherwise fill the terminal).
std::string quoted_line(const std::string &t) {
  constexpr size_t kQuotedBytes = 200;
  if (t.size() <= kQuotedBytes) return t;
  size_t cut = kQuotedBytes;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
  return t.substr(0, cut) + "... (" + std::to_string(t.size()) + " bytes)";
}

}  // namespace

std::vector<Point> parse_points(const std::string &text, const std::string &source,
                                std::vector<std::optional<Instant>> *times) {
  std::vector<Point> pts;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool first_content = true;
  Columns columns;
  auto where = [&] { return source + ":" + std::to_string(number) + ": "; };
  while (std::getline(in, line)) {
    ++number;
    // A UTF-8 byte-order mark may open the text.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const std::vector<std::string> fields = split_fields(t);
    const bool is_first = first_content;
    if (first_content) {
      first_content = false;
      if (header_columns(fields, times != nullptr, &columns)) continue;
    }
    // Without a header a third field is the time, when times are read.
    Columns c = columns;
    if (!c.from_header && times != nullptr && fields.size() == 3) {
      c.time = 2;
      c.count = 3;
    }
    double first = 0, second = 0;
    const size_t ia = static_cast<size_t>(c.lat), ib = static_cast<size_t>(c.lon);
    if (fields.size() != c.count || !to_coordinate(fields[ia], &first) ||
        !to_coordinate(fields[ib], &second))
      throw UsageError(
          where() + "expected two numbers '" + c.order() + "', got '" + quoted_line(t) + "'" +
          (is_first ? " (a header line names the columns: lat,lon or latitude,longitude)" : ""));
    // A latitude outside -90..90 is an impossible position, which the
    // library answers with its flag as it answers NaN; one beyond the range
    // of a float is kept as an infinity.
    const double lat = std::fabs(first) > FLT_MAX ? std::copysign(INFINITY, first) : first;
    const double lon = second;
    if (times != nullptr) {
      std::optional<Instant> when;
      if (c.time >= 0) {
        try {
          when = parse_time(trim(fields[static_cast<size_t>(c.time)]));
        } catch (const UsageError &e) {
          throw UsageError(where() + "expected two numbers '" + c.order() +
                           "' and an ISO 8601 time, got '" + quoted_line(t) + "': " + e.what());
        }
      }
      times->push_back(when);
    }
    pts.push_back({static_cast<float>(lat), static_cast<float>(lon)});
  }
  return pts;
}

std::string read_text_file(const std::string &path) {
  std::ostringstream s;
  if (path == "-") {
    s << std::cin.rdbuf();
    return s.str();
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) throw UsageError("cannot read " + path);
  s << f.rdbuf();
  return s.str();
}

std::string format_float(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace tool
