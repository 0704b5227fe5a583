// GRIB files (editions 1 and 2): the messages of a parameter (one per time
// step), their grid, unit and validity times, and one message decoded.  The
// only ecCodes translation unit of this module; every ecCodes call is made
// under library_lock().
#include <eccodes.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/library_lock.hpp"
#include "sources/cf/axes.hpp"
#include "sources/cf/cf_time.hpp"
#include "sources/cf/grib_check.hpp"
#include "sources/cf/grib_params.hpp"
#include "sources/cf/parameters.hpp"
#include "sources/cf/step_readers.hpp"
#include "sources/cf/units.hpp"
#include "sources/cf/unpack.hpp"

namespace metoz::formats {

namespace {

// Stands in the decoded values wherever the bitmap says a point is missing:
// no GRIB2 field holds it.
constexpr double kBitmapMissing = -1.0e300;

[[noreturn]] void refuse(const std::string &path, const std::string &what) {
  throw Error(METOZ_ERR_FORMAT, path + ": " + what);
}

// The file holds nothing of the parameter.
[[noreturn]] void absent(const std::string &path, const std::string &what) {
  throw Error(METOZ_ERR_FORMAT, path + ": " + what, true);
}

// ecCodes would print its complaints on standard error; the library's
// callers get them as refusals instead.
void quiet(const codes_context *, int, const char *) {}

void silence_once() {
  static const bool silenced = [] {
    codes_context_set_logging_proc(codes_context_get_default(), quiet);
    return true;
  }();
  (void)silenced;
}

struct File {
  std::FILE *f = nullptr;
  File(const std::string &path) : f(std::fopen(path.c_str(), "rb")) {
    if (f == nullptr)
      throw Error(METOZ_ERR_FILE, path + ": cannot be opened: " + std::strerror(errno));
  }
  ~File() { std::fclose(f); }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
};

struct Message {
  codes_handle *h = nullptr;
  ~Message() {
    if (h != nullptr) codes_handle_delete(h);
  }
};

std::optional<long> get_long(codes_handle *h, const char *key) {
  long v = 0;
  if (codes_get_long(h, key, &v) != 0 || v == CODES_MISSING_LONG) return std::nullopt;
  return v;
}

std::optional<double> get_double(codes_handle *h, const char *key) {
  double v = 0;
  if (codes_get_double(h, key, &v) != 0) return std::nullopt;
  return v;
}

std::string get_string(codes_handle *h, const char *key) {
  char text[256] = {};
  size_t len = sizeof text;
  if (codes_get_string(h, key, text, &len) != 0) return {};
  return std::string(text, strnlen(text, sizeof text));
}

// Whether a message lies over the entire atmosphere: GRIB2 surface 200
// (GFS) or surfaces 1 to 8 (ECMWF); GRIB1 level type 200, or 1 (the
// surface, where ECMWF puts its single-level fields).
bool entire_atmosphere(codes_handle *h, long edition) {
  if (edition == 1) {
    const auto level = get_long(h, "indicatorOfTypeOfLevel");
    return level == 200 || level == 1;
  }
  const auto first = get_long(h, "typeOfFirstFixedSurface");
  return first == kSurfaceEntireAtmosphere ||
         (first == kSurfaceGround && get_long(h, "typeOfSecondFixedSurface") == 8);
}

// Whether the message holds the parameter: its shortName is `name` when one
// is given, or else its shortName or paramId, as ecCodes' definitions decide
// them, is one of the parameter's concepts (over the entire atmosphere where
// the concept does not say).
bool holds(codes_handle *h, long edition, int param, std::string_view name) {
  const std::string short_name = get_string(h, "shortName");
  if (!name.empty()) return short_name == name;
  const auto id = get_long(h, "paramId");
  for (const GribConcept &c : grib_concepts(param)) {
    if (short_name != c.short_name && id != c.param_id) continue;
    return !c.needs_entire_atmosphere || entire_atmosphere(h, edition);
  }
  return false;
}

// The grid of a message, as far as the library needs it to compare
// messages and build coordinates.
struct GribGrid {
  long ni = 0, nj = 0;
  double lat_first = 0, lat_last = 0, lon_first = 0, lon_last = 0;
  // A Gaussian grid's latitudes, in the message's order; empty on a
  // latitude/longitude grid.
  std::vector<double> gaussian;
  bool operator==(const GribGrid &) const = default;
};

// The latitudes of a regular Gaussian grid of nj rows from `first` to
// `last`, as ecCodes works them out from the grid's number N, or why there
// are none.
std::string gaussian_latitudes(codes_handle *h, long nj, double first, double last,
                               std::vector<double> *out) {
  // ecCodes works the rows out as the roots of a polynomial of degree 2N:
  // a damaged N of millions would take it minutes.  N 8192 is far beyond
  // the finest grids produced.
  const auto number = get_long(h, "N");
  if (!number || *number < 1 || *number > 8192 || 2 * *number < nj)
    return "Gaussian grid whose number N does not hold its " + std::to_string(nj) + " rows";
  size_t n = 0;
  if (codes_get_size(h, "distinctLatitudes", &n) != 0 || n != static_cast<size_t>(nj))
    return "Gaussian grid whose latitudes are not its " + std::to_string(nj) + " rows";
  out->resize(n);
  if (codes_get_double_array(h, "distinctLatitudes", out->data(), &n) != 0 ||
      n != static_cast<size_t>(nj))
    return "Gaussian grid whose latitudes cannot be worked out";
  // ecCodes lists them from the north; the rows follow the message's scan.
  if (out->front() < out->back()) std::reverse(out->begin(), out->end());
  if (last > first) std::reverse(out->begin(), out->end());
  for (size_t k = 0; k < n; ++k) {
    const double v = (*out)[k];
    if (!(std::fabs(v) <= 90.0) || (k > 0 && !((v - (*out)[k - 1]) * (last - first) > 0.0)))
      return "Gaussian grid whose latitudes are not strictly ordered within -90 to 90";
  }
  // A millidegree is the precision of GRIB1's corners.
  if (std::fabs(out->front() - first) > 1e-3 || std::fabs(out->back() - last) > 1e-3)
    return "Gaussian grid whose first and last latitudes are not those of its rows";
  return {};
}

// The grid of a message, or why it is refused.
std::string grid_of(codes_handle *h, long edition, GribGrid *g) {
  const std::string type = get_string(h, "gridType");
  if (type == "rotated_ll")
    return "rotated latitude/longitude grid: only regular latitude/longitude grids are read";
  if (type == "reduced_gg" || type == "reduced_ll")
    return "reduced grid (" + type +
           "), whose rows hold different numbers of points: only regular latitude/longitude "
           "and regular Gaussian grids are read";
  if (type != "regular_ll" && type != "regular_gg")
    return "grid type \"" + type +
           "\": only regular latitude/longitude and regular Gaussian grids are read";
  const bool gaussian = type == "regular_gg";
  const auto ni = get_long(h, "Ni"), nj = get_long(h, "Nj");
  const auto la1 = get_double(h, "latitudeOfFirstGridPointInDegrees");
  const auto la2 = get_double(h, "latitudeOfLastGridPointInDegrees");
  const auto lo1 = get_double(h, "longitudeOfFirstGridPointInDegrees");
  const auto lo2 = get_double(h, "longitudeOfLastGridPointInDegrees");
  if (!ni || !nj || !la1 || !la2 || !lo1 || !lo2) return "regular grid without its size or corners";
  if (*ni < 2 || *nj < 2 || *ni > kMaxGridPoints || *nj > kMaxGridPoints ||
      static_cast<long long>(*ni) * *nj > kMaxGridPoints)
    return "grid of " + std::to_string(*nj) + " x " + std::to_string(*ni) + " points";
  if (get_long(h, "iScansNegatively").value_or(0) != 0)
    return "longitudes scanned westward; only eastward scanning is read";
  if (get_long(h, "jPointsAreConsecutive").value_or(0) != 0 ||
      get_long(h, "alternativeRowScanning").value_or(0) != 0)
    return "points stored column by column or in alternating rows; only rows are read";
  if (*la1 == *la2) return "grid whose first and last latitudes are equal";
  if (gaussian) {
    if (std::string why = gaussian_latitudes(h, *nj, *la1, *la2, &g->gaussian); !why.empty())
      return why;
  }
  g->ni = *ni;
  g->nj = *nj;
  g->lat_first = *la1;
  g->lat_last = *la2;
  g->lon_first = *lo1;
  g->lon_last = *lo2;
  // GRIB2 counts longitudes from 0 to 360 (GRIB1 also from -180): a grid
  // that passes 360 ends at a smaller number than it starts, and one that
  // starts at 180 or beyond is a grid from -180.
  if (g->lon_last <= g->lon_first) g->lon_last += 360.0;
  if (g->lon_first >= 180.0) {
    g->lon_first -= 360.0;
    g->lon_last -= 360.0;
  }
  // GRIB1 rounds its corners to millidegrees: a grid whose columns come
  // back to the first within that precision goes round in equal steps of
  // 360 / Ni (N 32's 2.8125 degrees end at 357.188, not 357.1875).
  const double round_last =
      g->lon_first + 360.0 * static_cast<double>(g->ni - 1) / static_cast<double>(g->ni);
  if (edition == 1 && std::fabs(g->lon_last - round_last) <= 1e-3) g->lon_last = round_last;
  return {};
}

std::vector<float> axis(double first, double last, long n, bool decreasing) {
  std::vector<float> out(static_cast<std::size_t>(n));
  const double step = (last - first) / static_cast<double>(n - 1);
  for (long k = 0; k < n; ++k)
    out[static_cast<std::size_t>(k)] = static_cast<float>(first + step * static_cast<double>(k));
  if ((last < first) != decreasing) std::reverse(out.begin(), out.end());
  return out;
}

// Whether the step of a GRIB1 message is in a unit of fixed length (WMO
// code table 4 of edition 1): its one- or two-octet periods then stay far
// under a century.
bool edition1_step_unit(codes_handle *h) {
  switch (get_long(h, "indicatorOfUnitOfTimeRange").value_or(-1)) {
    case 0:    // minute
    case 1:    // hour
    case 2:    // day
    case 10:   // 3 hours
    case 11:   // 6 hours
    case 12:   // 12 hours
    case 13:   // 15 minutes
    case 14:   // 30 minutes
    case 254:  // second
      return true;
    default:
      return false;
  }
}

// The forecast step in seconds, when its unit is one of WMO code table 4.4
// that has a fixed length and it is under a century: ecCodes works out the
// validity time by counting through the step, which a damaged step of an
// unknown unit or of millions of units makes take minutes.
std::optional<double> step_seconds(codes_handle *h) {
  const auto step = get_long(h, "forecastTime");
  const auto unit = get_long(h, "indicatorOfUnitOfTimeRange");
  if (!step || !unit) return std::nullopt;
  double seconds_per_unit = 0.0;
  switch (*unit) {
    case 0:
      seconds_per_unit = 60;
      break;  // minute
    case 1:
      seconds_per_unit = 3600;
      break;  // hour
    case 2:
      seconds_per_unit = 86400;
      break;  // day
    case 10:
      seconds_per_unit = 3 * 3600;
      break;  // 3 hours
    case 11:
      seconds_per_unit = 6 * 3600;
      break;  // 6 hours
    case 12:
      seconds_per_unit = 12 * 3600;
      break;  // 12 hours
    case 13:
      seconds_per_unit = 1;
      break;  // second
    default:
      return std::nullopt;
  }
  const double seconds = static_cast<double>(*step) * seconds_per_unit;
  constexpr double kCentury = 100 * 366 * 86400.0;
  if (seconds < -kCentury || seconds > kCentury) return std::nullopt;
  return seconds;
}

std::optional<CivilTime> validity(codes_handle *h, long edition) {
  if (edition == 1 ? !edition1_step_unit(h) : !step_seconds(h)) return std::nullopt;
  const auto date = get_long(h, "validityDate"), time = get_long(h, "validityTime");
  if (!date || !time) return std::nullopt;
  CivilTime t;
  t.year = *date / 10000;
  t.month = static_cast<int>(*date / 100 % 100);
  t.day = static_cast<int>(*date % 100);
  t.msec = (*time / 100 * 3600 + *time % 100 * 60) * 1000;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || *time < 0 || *time / 100 > 24 ||
      *time % 100 > 59)
    return std::nullopt;
  return t;
}

// "prmsl or msl (press)", or "\"100u\" (named for z_wind)".
std::string described(const ParameterKeys &keys, int param, std::string_view name) {
  std::string text;
  if (name.empty()) {
    text.append(grib_concept_names(param)).append(" (");
  } else {
    text.append("\"").append(name).append("\" (named for ");
  }
  return text.append(keys.library_name).append(")");
}

// What would make decoding the values of a message of `points` grid points
// go wrong, or "".  ecCodes sizes its buffers by the count of coded values
// a message states: a damaged count would have it ask for gigabytes.
std::string undecodable(codes_handle *h, std::size_t points) {
  const auto data_points = get_long(h, "numberOfDataPoints");
  const auto coded = get_long(h, "numberOfValues");
  const auto bits = get_long(h, "bitsPerValue");
  if (!data_points || static_cast<std::size_t>(*data_points) != points)
    return "its count of grid points is not the grid's";
  if (!coded || *coded < 0 || *coded > *data_points) return "it states more values than points";
  if (!bits || *bits < 0 || *bits > 64) return "it states an impossible width of values";
  return {};
}

}  // namespace

// The messages of a parameter, when none is named by shortName: those of
// the parameter's ecCodes concepts (grib_params.hpp), pwat and tozne over
// the entire atmosphere only, and of the concept of the first such message
// in the file (a file holding both prmsl and msl is read as prmsl when a
// prmsl message comes first).  Each is one time step, at its validity time; of several
// messages valid at the same instant the first in the file is read.  All
// must share one grid and unit.  GRIB editions 1 and 2 may be mixed.
Catalog catalog_grib2(Catalog out, std::string_view name) {
  const std::string &path = out.path;
  const int param = out.param;
  const ParameterKeys &keys = *parameter_keys(param);
  const std::string what = described(keys, param, name);

  if (const std::string why = grib_framing_problem(path); !why.empty())
    refuse(path, "damaged GRIB file: " + why);
  std::lock_guard lock(library_lock());
  silence_once();
  File file(path);
  GribGrid grid;
  bool first = true;
  for (int number = 1;; ++number) {
    int err = 0;
    Message m;
    m.h = codes_handle_new_from_file(nullptr, file.f, PRODUCT_GRIB, &err);
    if (m.h == nullptr) {
      if (err != 0)
        refuse(path, "message " + std::to_string(number) +
                         " cannot be read: " + codes_get_error_message(err));
      break;
    }
    const long edition = get_long(m.h, "edition").value_or(0);
    if (edition != 1 && edition != 2)
      refuse(path, "message " + std::to_string(number) + " is not of GRIB edition 1 or 2");
    if (!holds(m.h, edition, param, name)) continue;
    // One concept per catalog: the first one met decides, and the
    // messages of the other centre's name are passed by.
    if (!first && get_string(m.h, "shortName") != out.variable) continue;

    GribGrid g;
    if (std::string why = grid_of(m.h, edition, &g); !why.empty())
      refuse(path, "message " + std::to_string(number) + " of " + what + ": " + why);
    const std::string unit = get_string(m.h, "units");
    if (first) {
      const auto conversion = unit_conversion(param, unit);
      if (!conversion)
        refuse(path, "unit \"" + unit + "\" of " + what + " cannot be converted to " +
                         std::string(keys.library_unit));
      grid = g;
      out.variable = get_string(m.h, "shortName");
      out.unit = unit;
      out.packing.multiply = conversion->multiply;
      out.packing.divide = conversion->divide;
      first = false;
    } else if (!(g == grid) || unit != out.unit) {
      refuse(path, "message " + std::to_string(number) + " of " + what +
                       " has another grid or unit than the first");
    }
    const auto t = validity(m.h, edition);
    const auto offset = get_long(m.h, "offset");
    if (!t || !offset)
      refuse(path, "message " + std::to_string(number) + " of " + what + " has no validity time");
    if (t->year < kFirstYear || t->year > kLastYear)
      refuse(path, "message " + std::to_string(number) + " of " + what + " is valid at " +
                       iso8601(*t) + ", outside the years " + std::to_string(kFirstYear) + " to " +
                       std::to_string(kLastYear));
    if (static_cast<long long>(out.steps.size()) >= kMaxSteps)
      refuse(path, "more than " + std::to_string(kMaxSteps) + " messages of " + what);
    out.steps.push_back({library_julian(*t), *offset});
  }
  if (first) absent(path, "no message of " + what);

  out.nlat = static_cast<int32_t>(grid.nj);
  out.nlon = static_cast<int32_t>(grid.ni);
  if (grid.gaussian.empty()) {
    out.lat = axis(grid.lat_first, grid.lat_last, grid.nj, true);
  } else {
    out.lat = ordered_axis(grid.gaussian, true);
  }
  out.lon = axis(grid.lon_first, grid.lon_last, grid.ni, false);
  out.rows_south_first = grid.lat_last > grid.lat_first;
  out.packing.missing = {kBitmapMissing};
  order_steps(out.steps);
  return out;
}

Grid read_grib2_step(const Catalog &catalog, std::size_t index) {
  Grid grid = empty_grid(catalog);
  const std::span<double> raw(
      reinterpret_cast<double *>(scratch_bytes(grid.values.size() * sizeof(double)).data()),
      grid.values.size());
  {
    std::lock_guard lock(library_lock());
    silence_once();
    File file(catalog.path);
    if (std::fseek(file.f, static_cast<long>(catalog.steps[index].where), SEEK_SET) != 0)
      throw Error(METOZ_ERR_FILE, catalog.path + ": cannot be read: " + std::strerror(errno));
    int err = 0;
    Message m;
    m.h = codes_handle_new_from_file(nullptr, file.f, PRODUCT_GRIB, &err);
    if (m.h == nullptr || get_string(m.h, "shortName") != catalog.variable)
      refuse(catalog.path, "the message of " + catalog.variable + " is not where it was listed");
    if (std::string why = undecodable(m.h, raw.size()); !why.empty())
      refuse(catalog.path, "the values of " + catalog.variable + " cannot be decoded: " + why);
    size_t n = 0;
    if (codes_set_double(m.h, "missingValue", kBitmapMissing) != 0 ||
        codes_get_size(m.h, "values", &n) != 0 || n != raw.size() ||
        codes_get_double_array(m.h, "values", raw.data(), &n) != 0 || n != raw.size())
      refuse(catalog.path, "the values of " + catalog.variable + " cannot be decoded");
  }
  unpack_step<double>(std::span<const double>(raw), catalog.nlat, catalog.nlon,
                      catalog.rows_south_first, catalog.packing, grid.values, grid.qc);
  return grid;
}

}  // namespace metoz::formats
