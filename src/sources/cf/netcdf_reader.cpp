// CF-convention netCDF files (classic and netCDF-4): the variable of a
// parameter, its grid, unit, packing and time steps, and one step of it.
// The only netCDF translation unit of this module; every netCDF-C call is
// made under library_lock().
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/hdf5_errors.hpp"
#include "common/library_lock.hpp"
#include "sources/cf/axes.hpp"
#include "sources/cf/cf_time.hpp"
#include "sources/cf/classic_check.hpp"
#include "sources/cf/netcdf_guard.hpp"
#include "sources/cf/parameters.hpp"
#include "sources/cf/step_readers.hpp"
#include "sources/cf/units.hpp"
#include "sources/cf/unpack.hpp"
#include "sources/cf/zarr_store.hpp"

namespace metoz::formats {

namespace {

[[noreturn]] void refuse(const std::string &path, const std::string &what) {
  throw Error(METOZ_ERR_FORMAT, path + ": " + what);
}

// The file holds nothing of the parameter.
[[noreturn]] void absent(const std::string &path, const std::string &what) {
  // The last argument sets this error apart from those of refuse(), which carry the same code.
  throw Error(METOZ_ERR_FORMAT, path + ": " + what, true);
}

// A failed netCDF call: a system error (positive status) is the file's, any
// other the content's.
[[noreturn]] void nc_failed(const std::string &path, const std::string &what, int status) {
  // NetCDF's own codes are negative and errno values positive: ENOENT becomes METOZ_ERR_FILE,
  // NC_ENOTVAR becomes METOZ_ERR_FORMAT.
  throw Error(status > 0 ? METOZ_ERR_FILE : METOZ_ERR_FORMAT,
              path + ": " + what + ": " + nc_strerror(status));
}

// Owns an open netCDF id. Both users declare it after their lock_guard, so it is destroyed, and
// nc_close() runs, while the lock is still held.
struct NcFile {
  int id = -1;
  NcFile(const std::string &path) {
    quiet_hdf5_errors();
    const int status = nc_open(netcdf_open_name(path).c_str(), NC_NOWRITE, &id);
    if (status != NC_NOERR) {
      // Throwing out of the constructor runs no destructor, and nothing was opened that would need
      // closing.
      id = -1;
      nc_failed(path, "cannot be opened as netCDF", status);
    }
  }
  ~NcFile() {
    if (id >= 0) nc_close(id);
  }
  NcFile(const NcFile &) = delete;
  NcFile &operator=(const NcFile &) = delete;
};

// A longer NC_CHAR attribute counts as absent, while a longer NC_STRING is cut to this length.
constexpr std::size_t kMaxAttributeLength = 4096;

// A text attribute (NC_CHAR or a single NC_STRING), up to its first NUL.
std::optional<std::string> text_attribute(int nc, int var, const char *name) {
  nc_type type = NC_NAT;
  size_t len = 0;
  if (nc_inq_att(nc, var, name, &type, &len) != NC_NOERR) return std::nullopt;
  if (type == NC_CHAR && len <= kMaxAttributeLength) {
    std::string text(len, '\0');
    if (len != 0 && nc_get_att_text(nc, var, name, text.data()) != NC_NOERR) return std::nullopt;
    // Without a NUL, find() gives npos and the whole text is kept. Units written with a trailing
    // NUL would otherwise fail the exact comparisons in one_of().
    return text.substr(0, text.find('\0'));
  }
  if (type == NC_STRING && len == 1) {
    char *value = nullptr;
    if (nc_get_att_string(nc, var, name, &value) != NC_NOERR) return std::nullopt;
    std::string text = value != nullptr ? value : "";
    // The string was allocated by netCDF-C and has to be given back, which is possible once it is
    // copied into `text`.
    nc_free_string(1, &value);
    return text.substr(0, std::min(text.size(), kMaxAttributeLength));
  }
  return std::nullopt;
}

// The types whose attributes are read as numbers. This list is wider than the one in
// Cataloguer::examine(), which refuses 64-bit integers as the type of a variable.
bool numeric(nc_type type) {
  switch (type) {
    case NC_BYTE:
    case NC_UBYTE:
    case NC_SHORT:
    case NC_USHORT:
    case NC_INT:
    case NC_UINT:
    case NC_INT64:
    case NC_UINT64:
    case NC_FLOAT:
    case NC_DOUBLE:
      return true;
    default:
      return false;
  }
}

// A numeric attribute's values (empty when absent or not numeric).
std::vector<double> number_attribute(int nc, int var, const char *name) {
  nc_type type = NC_NAT;
  size_t len = 0;
  // An attribute stored as text gives the same empty result as an absent one, so a caller that
  // must tell them apart has to look at the type itself, as packing() does.
  if (nc_inq_att(nc, var, name, &type, &len) != NC_NOERR || !numeric(type) || len == 0 || len > 64)
    return {};
  std::vector<double> values(len);
  if (nc_get_att_double(nc, var, name, values.data()) != NC_NOERR) return {};
  return values;
}

std::string var_name(int nc, int var) {
  // The buffer starts zeroed, so that a failed inquiry yields an empty name instead of stray
  // bytes.
  char name[NC_MAX_NAME + 1] = {};
  nc_inq_varname(nc, var, name);
  return name;
}

// What one dimension of a variable is, from its coordinate variable.
enum class Axis { time, latitude, longitude, rotated, other };

// An absent attribute matches nothing, and the comparison is exact, including upper and lower
// case.
bool one_of(const std::optional<std::string> &s, std::initializer_list<const char *> names) {
  return s && std::any_of(names.begin(), names.end(), [&](const char *n) { return *s == n; });
}

struct Dimension {
  std::string name;
  size_t length = 0;
  int coordinate = -1;  // the coordinate variable, or -1
  // Stays `other` when there is no coordinate variable or its attributes are not recognised, so
  // any other value implies that `coordinate` is not -1.
  Axis axis = Axis::other;
};

Dimension describe_dimension(int nc, int dim) {
  Dimension d;
  char name[NC_MAX_NAME + 1] = {};
  nc_inq_dim(nc, dim, name, &d.length);
  d.name = name;
  int var = -1, ndims = 0;
  // A coordinate variable bears the name of its dimension and has that dimension alone. A scalar
  // or two-dimensional variable of the same name is passed over, and the dimension keeps just its
  // name and length.
  if (nc_inq_varid(nc, name, &var) != NC_NOERR || nc_inq_varndims(nc, var, &ndims) != NC_NOERR ||
      ndims != 1)
    return d;
  int vdim = -1;
  if (nc_inq_vardimid(nc, var, &vdim) != NC_NOERR || vdim != dim) return d;
  d.coordinate = var;
  const auto units = text_attribute(nc, var, "units");
  const auto standard = text_attribute(nc, var, "standard_name");
  const auto axis = text_attribute(nc, var, "axis");
  // Tested before the units, so that a rotated coordinate labelled "degrees_north" is not taken
  // for a true latitude.
  if (one_of(standard, {"grid_latitude", "grid_longitude"})) {
    d.axis = Axis::rotated;
  } else if (one_of(standard, {"latitude"}) ||
             one_of(units, {"degrees_north", "degree_north", "degree_N", "degrees_N", "degreeN",
                            "degreesN"})) {
    d.axis = Axis::latitude;
  } else if (one_of(standard, {"longitude"}) ||
             one_of(units, {"degrees_east", "degree_east", "degree_E", "degrees_E", "degreeE",
                            "degreesE"})) {
    // A unit such as "hours since ..." is enough to make a time axis, even without a
    // standard_name. A plain duration such as "hours" is not, which leaves a lead-time dimension
    // as `other`.
    d.axis = Axis::longitude;
  } else if (one_of(standard, {"time"}) || one_of(axis, {"T"}) ||
             (units && units->find(" since ") != std::string::npos)) {
    d.axis = Axis::time;
  }
  return d;
}

// Needs a dimension with a coordinate variable. Problems are thrown here, not returned as reasons,
// so they end the whole search for a variable and not just the look at one candidate.
std::vector<double> coordinates(const std::string &path, int nc, const Dimension &d) {
  if (const std::string dir = zarr_directory(path); !dir.empty()) {
    if (const std::string why = zarr_array_problem(dir, var_name(nc, d.coordinate)); !why.empty())
      refuse(path, why);
  }
  // nc_get_var_double() writes the whole variable without being told the size of the buffer. The
  // dimension's length is enough because describe_dimension() accepts only a coordinate whose
  // single dimension is this one.
  std::vector<double> x(d.length);
  const int status = nc_get_var_double(nc, d.coordinate, x.data());
  if (status != NC_NOERR) nc_failed(path, "coordinate " + d.name + " cannot be read", status);
  return x;
}

// Latitudes within 90 degrees of the equator and longitudes spanning at most
// a turn of the globe, each with a margin for coordinates stored as floats:
// "" or what is wrong.
std::string beyond_the_globe(const std::string &lat_name, const std::vector<double> &lats,
                             const std::string &lon_name, const std::vector<double> &lons) {
  constexpr double kMargin = 1e-3;
  // Only the two ends are looked at, so the lists must not be empty and must already be in order.
  // shape() calls this after latitude_rows() and equally_spaced() have accepted them.
  for (double y : {lats.front(), lats.back()}) {
    if (std::fabs(y) > 90.0 + kMargin)
      return "latitude " + lat_name + " reaches " + std::to_string(y) +
             " degrees, beyond the poles";
  }
  // Longitudes from 0 to 359.75 span 359.75 degrees and pass, as do those from 0 to 360 that
  // repeat the first meridian; 0 to 720 is refused. A decreasing axis would give a negative span,
  // but shape() has refused it before.
  if (lons.back() - lons.front() > 360.0 + kMargin)
    return "longitude " + lon_name + " spans " + std::to_string(lons.back() - lons.front()) +
           " degrees, more than once around the globe";
  return {};
}

// The height in metres of a variable that has one, from its vertical
// coordinate of one level or a scalar coordinate named in "coordinates".
std::optional<double> height_of(int nc, int var, const Dimension *vertical) {
  // Reads a height from one coordinate variable. Another unit than metres gives no height at all,
  // which choose() ranks as unknown and not as wrong.
  auto metres = [&](int coord) -> std::optional<double> {
    if (!one_of(text_attribute(nc, coord, "units"), {"m", "metre", "meter", "metres", "meters"}))
      return std::nullopt;
    // There is room for one number only. A vertical dimension that gets here has length 1, checked
    // in shape(), and a coordinate named in the attribute has no dimensions, checked in the loop
    // below.
    double h = 0.0;
    if (nc_get_var_double(nc, coord, &h) != NC_NOERR) return std::nullopt;
    return h;
  };
  // A vertical dimension with a coordinate settles the matter: when its unit is not metres, the
  // "coordinates" attribute is not consulted as a second source.
  if (vertical != nullptr && vertical->coordinate >= 0) return metres(vertical->coordinate);
  const auto names = text_attribute(nc, var, "coordinates");
  if (!names) return std::nullopt;
  std::size_t at = 0;
  while (at < names->size()) {
    // Takes one name at a time. For "height lat" the first end is 6, giving "height", and the next
    // search starts at 7; there find() gives npos, which is cut to the length 10, giving "lat",
    // and the loop ends with `at` at 11. Doubled blanks give empty names, which are skipped.
    const std::size_t end = std::min(names->find(' ', at), names->size());
    const std::string one = names->substr(at, end - at);
    at = end + 1;
    int coord = -1, ndims = -1;
    if (one.empty() || nc_inq_varid(nc, one.c_str(), &coord) != NC_NOERR ||
        nc_inq_varndims(nc, coord, &ndims) != NC_NOERR || ndims != 0)
      continue;
    if (one_of(text_attribute(nc, coord, "standard_name"), {"height"})) return metres(coord);
  }
  return std::nullopt;
}

// A variable looked at for one parameter: either readable (then the catalog
// is filled but for its steps' instants) or refused, with the reason.
struct Candidate {
  int var = -1;
  std::string why_not;  // empty when readable
  std::optional<double> height;
  // Stays 0 for candidates found by a producer's name, which have no standard_name to rank.
  std::size_t name_rank = 0;  // position of its standard_name in the parameter's list
};

// The most experiment versions merged into one step.
constexpr std::size_t kMaxVersions = 16;

// A duration unit ("hours", "s", ...) in seconds.
std::optional<double> duration_seconds(const std::string &units) {
  std::string why;
  // Borrows the parser of time axes by adding a reference date, of which only the length of the
  // unit is then used. A text that already holds " since " is an instant and not a duration, and
  // is turned down.
  const auto axis = parse_time_axis(units + " since 1970-01-01", "", &why);
  if (!axis || units.find(" since ") != std::string::npos) return std::nullopt;
  return axis->seconds_per_unit;
}

// Looks at one variable at a time for one parameter. examine() runs shape(), which calls steps(),
// and then packing(); each fills its part of the catalog.
class Cataloguer {
 public:
  Cataloguer(const std::string &path, int nc, int param)
      : path_(path), nc_(nc), param_(param), keys_(*parameter_keys(param)) {}

  // Fills `out` from variable `var`, or returns why it cannot be read.
  std::string examine(int var, Catalog &out, std::optional<double> *height);

 private:
  std::string shape(int var, Catalog &out, std::optional<double> *height);
  std::string packing(int var, nc_type type, Catalog &out);
  void steps(const Dimension &time, const Dimension *lead, Catalog &out);

  // A reference, in catalog_netcdf() to the path inside the catalog being filled, so the methods
  // must leave that field of `out` alone.
  const std::string &path_;
  int nc_;
  int param_;
  const ParameterKeys &keys_;
};

// When a reason is returned, `out` may be half filled. catalog_netcdf() therefore tries candidates
// on copies and examines the chosen one again on the real catalog.
std::string Cataloguer::examine(int var, Catalog &out, std::optional<double> *height) {
  out.variable = var_name(nc_, var);
  nc_type type = NC_NAT;
  nc_inq_vartype(nc_, var, &type);
  // A type let through here needs its own case in unpack_stored(), whose default reads the bytes
  // as doubles.
  switch (type) {
    case NC_BYTE:
    case NC_UBYTE:
    case NC_SHORT:
    case NC_USHORT:
    case NC_INT:
    case NC_UINT:
    case NC_FLOAT:
    case NC_DOUBLE:
      break;
    default:
      return "variable " + out.variable + " is not stored as numbers the library reads";
  }
  out.stored_type = type;
  if (const std::string dir = zarr_directory(path_); !dir.empty()) {
    if (std::string why = zarr_array_problem(dir, out.variable); !why.empty()) return why;
  }
  if (std::string why = shape(var, out, height); !why.empty()) return why;
  std::string producer_unit;
  // A hint for the two unit refusals below: it stays empty unless the variable bears a name that a
  // producer uses for this parameter.
  for (const ProducerName &p : producer_names(param_)) {
    if (p.name == out.variable)
      producer_unit = " (" + std::string(p.producer) + " writes " + out.variable + " in " +
                      std::string(p.unit) + ")";
  }
  const auto unit = text_attribute(nc_, var, "units");
  if (!unit) return "variable " + out.variable + " has no units" + producer_unit;
  const auto conversion = unit_conversion(param_, *unit);
  if (!conversion)
    return "unit \"" + *unit + "\" of variable " + out.variable + " cannot be converted to " +
           std::string(keys_.library_unit) + " (" + std::string(keys_.library_name) + ")" +
           producer_unit;
  out.unit = *unit;
  // Only the factors are noted here. No field value is read until read_netcdf_step() passes the
  // packing on to unpack_step().
  out.packing.multiply = conversion->multiply;
  out.packing.divide = conversion->divide;
  return packing(var, type, out);
}

// Checks the dimensions from cheap to costly: names, attributes and lengths first, then the
// coordinates' values, and the time steps last. An empty result means that the grid, versions,
// leads and steps are filled in.
std::string Cataloguer::shape(int var, Catalog &out, std::optional<double> *height) {
  const std::string &name = out.variable;
  int ndims = 0;
  nc_inq_varndims(nc_, var, &ndims);
  const std::string wanted =
      "; the library reads (time, latitude, longitude), with at most a vertical dimension of "
      "one level after time";
  // This must come before the ids are read: nc_inq_vardimid() writes one entry per dimension, and
  // `ids` has room for four.
  if (ndims != 3 && ndims != 4)
    return "variable " + name + " has " + std::to_string(ndims) + " dimensions" + wanted;
  int ids[4] = {};
  nc_inq_vardimid(nc_, var, ids);
  std::vector<Dimension> dims;
  for (int k = 0; k < ndims; ++k) dims.push_back(describe_dimension(nc_, ids[k]));

  if (const auto grid_mapping = text_attribute(nc_, var, "grid_mapping")) {
    int gm = -1;
    // A mapping variable that does not exist or has no grid_mapping_name is no reason to refuse;
    // the axes are still checked below.
    if (nc_inq_varid(nc_, grid_mapping->c_str(), &gm) == NC_NOERR) {
      const auto mapping = text_attribute(nc_, gm, "grid_mapping_name");
      if (mapping && *mapping != "latitude_longitude")
        return "variable " + name + " is on a grid mapped by \"" + *mapping +
               "\": only regular latitude/longitude grids are read";
    }
  }
  // Looked for before the general check of the axes, so that the refusal names the rotated grid
  // and not just a list of dimensions.
  for (const Dimension &d : dims) {
    if (d.axis == Axis::rotated)
      return "variable " + name + " is on a rotated grid (" + d.name +
             "): only regular latitude/longitude grids are read";
  }
  // The first dimension of a field is its time, even where its coordinate
  // does not say so: its units are then read, and refused, as times.
  if (dims[0].axis == Axis::other && dims[0].coordinate >= 0) dims[0].axis = Axis::time;
  // Latitude and longitude are counted from the end: indices 1 and 2 of three dimensions, 2 and 3
  // of four. These are references into `dims`, which must not grow from here on.
  const Dimension &time = dims[0], &lat = dims[ndims - 2], &lon = dims[ndims - 1];
  if (dims[ndims - 2].axis == Axis::longitude && dims[ndims - 1].axis == Axis::latitude)
    return "variable " + name + " has longitude before latitude" + wanted;
  // Past this check the time, latitude and longitude have coordinate variables, since no axis is
  // set without one; coordinates() relies on it.
  if (time.axis != Axis::time || lat.axis != Axis::latitude || lon.axis != Axis::longitude) {
    std::string found;
    for (const Dimension &d : dims) found += (found.empty() ? "" : ", ") + d.name;
    return "variable " + name + " has dimensions (" + found + ")" + wanted;
  }
  const Dimension *vertical = nullptr, *lead = nullptr;
  out.versions = 1;
  out.leads = 0;
  if (ndims == 4) {
    const Dimension &second = dims[1];
    // The name or standard_name alone does not make a lead time; its unit must also be a duration.
    // A "step" of 24 entries without units is treated as a vertical dimension and refused for its
    // 24 levels.
    const bool lead_time =
        second.coordinate >= 0 &&
        (second.name == "step" ||
         one_of(text_attribute(nc_, second.coordinate, "standard_name"), {"forecast_period"})) &&
        duration_seconds(text_attribute(nc_, second.coordinate, "units").value_or(""));
    // Versions do not multiply the time steps: read_netcdf_step() reads them together and merges
    // them into one grid.
    if (second.name == "expver") {
      if (second.length == 0 || second.length > kMaxVersions)
        return "variable " + name + " has " + std::to_string(second.length) +
               " experiment versions along expver; 1 to " + std::to_string(kMaxVersions) +
               " are read";
      out.versions = static_cast<int32_t>(second.length);
    } else if (lead_time) {
      lead = &second;
      if (lead->length == 0) return "variable " + name + " has no lead times along " + lead->name;
    } else {
      vertical = &second;
      // A recognised axis in this place, such as a second time, is refused even with a length of
      // 1.
      if (vertical->axis != Axis::other || vertical->length != 1)
        return "variable " + name + " has " + std::to_string(vertical->length) + " levels along " +
               vertical->name + "; only a single level is read";
    }
  }
  // With lead times, every pair of reference time and lead is a step: 31 reference times with 24
  // leads make 744.
  const std::size_t nsteps = time.length * (lead != nullptr ? lead->length : 1);
  if (nsteps == 0) return "variable " + name + " has no time steps";
  if (time.length > static_cast<std::size_t>(kMaxSteps) ||
      static_cast<long long>(nsteps) > kMaxSteps)
    return "variable " + name + " has " + std::to_string(nsteps) + " time steps, too many";
  const auto most = static_cast<size_t>(kMaxGridPoints);
  // Each side is tested before the product, so that a huge side cannot slip through by making the
  // product wrap around to a small number.
  if (lat.length > most || lon.length > most || lat.length * lon.length > most)
    return "variable " + name + " has a grid of " + std::to_string(lat.length) + " x " +
           std::to_string(lon.length) + " points, too large";

  // The lengths had to be bounded first, because coordinates() allocates as many doubles as the
  // dimension states.
  const std::vector<double> lats = coordinates(path_, nc_, lat);
  const std::vector<double> lons = coordinates(path_, nc_, lon);
  std::string why;
  if (!latitude_rows(lats, &why)) return "latitude " + lat.name + " " + why;
  if (!equally_spaced(lons, &why)) return "longitude " + lon.name + " " + why;
  if (lons.back() < lons.front())
    return "longitude " + lon.name + " decreases; only increasing longitudes are read";
  why = beyond_the_globe(lat.name, lats, lon.name, lons);
  if (!why.empty()) return why;
  out.nlat = static_cast<int32_t>(lat.length);
  out.nlon = static_cast<int32_t>(lon.length);
  out.lat = ordered_axis(lats, true);
  out.lon = ordered_axis(lons, false);
  // Remembers the order of the rows in the file, which the axis made above no longer shows:
  // latitudes stored from -90 to 90 give true. unpack_step() gets this flag with every step.
  out.rows_south_first = lats.back() > lats.front();
  // read_netcdf_step() uses this to place the latitude and longitude counts and to notice a
  // variable that has changed since.
  out.rank = ndims;
  *height = height_of(nc_, var, vertical);
  steps(time, lead, out);
  return {};
}

std::string Cataloguer::packing(int var, nc_type type, Catalog &out) {
  Packing &p = out.packing;
  // number_attribute() returns nothing for text, so without this check a scale_factor stored as
  // "0.01" would be taken as absent and the values left unscaled.
  for (const char *name : {"scale_factor", "add_offset", "valid_range", "valid_min", "valid_max"}) {
    nc_type t = NC_NAT;
    size_t len = 0;
    if (nc_inq_att(nc_, var, name, &t, &len) == NC_NOERR && !numeric(t))
      return "variable " + out.variable + " has a " + name + " that is not a number";
  }
  const std::vector<double> scale = number_attribute(nc_, var, "scale_factor");
  const std::vector<double> offset = number_attribute(nc_, var, "add_offset");
  if (scale.size() > 1 || offset.size() > 1)
    return "variable " + out.variable + " has more than one scale_factor or add_offset";
  // Where the attribute is absent, the default that Packing itself sets stays in place.
  if (!scale.empty()) p.scale = scale[0];
  if (!offset.empty()) p.offset = offset[0];
  if (!std::isfinite(p.scale) || !std::isfinite(p.offset))
    return "variable " + out.variable + " has a scale_factor or add_offset that is not finite";

  std::vector<double> fill = number_attribute(nc_, var, "_FillValue");
  if (fill.empty()) {
    // Points never written read as the type's default fill; bytes have none.
    switch (type) {
      case NC_SHORT:
        fill = {NC_FILL_SHORT};
        break;
      case NC_USHORT:
        fill = {NC_FILL_USHORT};
        break;
      case NC_INT:
        fill = {NC_FILL_INT};
        break;
      case NC_UINT:
        fill = {NC_FILL_UINT};
        break;
      case NC_FLOAT:
        fill = {NC_FILL_FLOAT};
        break;
      case NC_DOUBLE:
        fill = {NC_FILL_DOUBLE};
        break;
      default:
        break;
    }
  }
  p.missing = fill;
  // missing_value adds to the fill value and does not replace it. An NC_SHORT variable without
  // _FillValue but with a missing_value of -999 has two missing numbers, -32767 and -999.
  for (double m : number_attribute(nc_, var, "missing_value")) p.missing.push_back(m);
  const std::vector<double> range = number_attribute(nc_, var, "valid_range");
  const std::vector<double> lo = number_attribute(nc_, var, "valid_min");
  const std::vector<double> hi = number_attribute(nc_, var, "valid_max");
  // A range of any other length than two is passed over. valid_min and valid_max are applied
  // afterwards and win: a range of 0 to 100 with a valid_min of 5 gives 5 to 100.
  if (range.size() == 2) {
    p.valid_min = range[0];
    p.valid_max = range[1];
  }
  if (!lo.empty()) p.valid_min = lo[0];
  if (!hi.empty()) p.valid_max = hi[0];
  // Written as a negation so that a bound that is NaN, for which every comparison is false, is
  // refused too.
  if (!(p.valid_min <= p.valid_max))
    return "variable " + out.variable + " has a valid range from " + std::to_string(p.valid_min) +
           " to " + std::to_string(p.valid_max) + ", which holds no value";
  return {};
}

// A forecast's valid instants are its reference times plus its lead times,
// in the order (time, lead) the variable stores them.
void Cataloguer::steps(const Dimension &time, const Dimension *lead, Catalog &out) {
  if (time.coordinate < 0) refuse(path_, "time dimension " + time.name + " has no coordinate");
  const auto units = text_attribute(nc_, time.coordinate, "units").value_or("");
  const auto calendar = text_attribute(nc_, time.coordinate, "calendar").value_or("");
  std::string why;
  const auto axis = parse_time_axis(units, calendar, &why);
  if (!axis) refuse(path_, "time " + time.name + ": " + why);
  const std::vector<double> values = coordinates(path_, nc_, time);
  // The single zero lets a plain time axis go through the same double loop below, with one pass
  // for each time.
  std::vector<double> leads = {0.0};  // in the time axis' units
  if (lead != nullptr) {
    const auto lead_units = text_attribute(nc_, lead->coordinate, "units").value_or("");
    leads = coordinates(path_, nc_, *lead);
    // Brings the leads to the unit of the time axis so that the two can be added: a lead of 2 days
    // on an axis in hours becomes 2 * 86400 / 3600 = 48. The duration exists, because shape()
    // picks a lead dimension only when its unit has one.
    for (double &l : leads) l *= *duration_seconds(lead_units) / axis->seconds_per_unit;
    // Left at 0 without a lead dimension, which is how read_netcdf_step() knows not to split the
    // step's position.
    out.leads = static_cast<int64_t>(leads.size());
  }
  out.steps.clear();
  for (std::size_t k = 0; k < values.size(); ++k) {
    for (std::size_t j = 0; j < leads.size(); ++j) {
      const double value = values[k] + leads[j];
      const auto t = civil_time(*axis, value);
      // One instant that cannot be converted or lies outside the years refuses the whole file;
      // such steps are not dropped.
      if (!t || t->year < kFirstYear || t->year > kLastYear)
        refuse(path_, "time step " + std::to_string(k) + " of " + time.name + " (" +
                          std::to_string(value) + " " + units + ") lies outside the years " +
                          std::to_string(kFirstYear) + " to " + std::to_string(kLastYear));
      // The position is the flat index in stored order: reference time 2 and lead 5 of 24 give 2 *
      // 24 + 5 = 53. It travels with the instant, so that it still points to the right place after
      // order_steps(). Without leads it is simply k.
      out.steps.push_back({library_julian(*t), static_cast<int64_t>(k * leads.size() + j)});
    }
  }
  order_steps(out.steps);
}

// The variables of the root group that are no coordinates, each with its
// units and long name, for a refusal that has to say what the file holds.
std::string variables_listed(int nc) {
  constexpr int kMostListed = 40;
  int nvars = 0;
  nc_inq_nvars(nc, &nvars);
  std::string list;
  int listed = 0;
  for (int var = 0; var < nvars; ++var) {
    const std::string name = var_name(nc, var);
    int dim = -1, ndims = 0;
    // A variable with one dimension and the name of a dimension is a coordinate and is left out.
    // Scalars and other auxiliary variables are listed.
    if (nc_inq_varndims(nc, var, &ndims) == NC_NOERR && ndims == 1 &&
        nc_inq_dimid(nc, name.c_str(), &dim) == NC_NOERR)
      continue;
    // Keeps the message bounded: the first 40 are written out, and a 41st adds only the dots.
    if (++listed > kMostListed) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + name + " (" +
            text_attribute(nc, var, "units").value_or("no units");
    if (const auto long_name = text_attribute(nc, var, "long_name"))
      list += ", \"" + *long_name + "\"";
    list += ")";
  }
  return list.empty() ? "none but coordinates" : list;
}

// Ends in absent() and not in refuse(), so that the error is marked as one of a file without the
// parameter.
[[noreturn]] void refuse_unmatched(const std::string &path, int nc, int param) {
  const ParameterKeys &keys = *parameter_keys(param);
  const std::string p(keys.library_name);
  std::string standard, names;
  for (std::string_view n : keys.standard_names)
    standard += (standard.empty() ? "\"" : ", \"") + std::string(n) + "\"";
  for (const ProducerName &n : producer_names(param))
    names += (names.empty() ? "" : ", ") + std::string(n.name);
  absent(path, "no variable has the standard_name " + standard + " (" + p +
                   ") nor one of the names " + names + "; the file's variables: " +
                   variables_listed(nc) + "; name the variable to read: --var " + p +
                   "=NAME with the tool, metoz_options.variables in C, variables={\"" + p +
                   "\": NAME} in Python");
}

// The variable that holds the parameter: the rule is documented at
// catalog_netcdf below.
int choose(const std::string &path, const ParameterKeys &keys, std::vector<Candidate> &candidates) {
  std::vector<const Candidate *> readable;
  for (const Candidate &c : candidates) {
    if (c.why_not.empty()) readable.push_back(&c);
  }
  // With nothing readable, the reason of the first candidate is given, so the list must not be
  // empty; catalog_netcdf() has made sure of that.
  if (readable.empty()) refuse(path, candidates.front().why_not);
  // 0 is the wanted height, 1 unknown, 2 another. For a wind wanted at 10 m, a variable at 10 m
  // gets 0, one without a height 1 and one at 100 m 2. A height_m of 0 means that the parameter
  // has none, and all candidates tie at 1.
  auto height_rank = [&](const Candidate *c) {
    if (keys.height_m == 0.0 || !c->height) return 1;
    return *c->height == keys.height_m ? 0 : 2;
  };
  // Later criteria count only when the earlier ones tie. The variable ids differ, so the last one
  // always decides and the choice does not depend on the order of the list.
  const auto best = std::min_element(readable.begin(), readable.end(),
                                     [&](const Candidate *a, const Candidate *b) {
                                       const int ha = height_rank(a), hb = height_rank(b);
                                       if (ha != hb) return ha < hb;
                                       if (a->name_rank != b->name_rank)
                                         return a->name_rank < b->name_rank;
                                       return a->var < b->var;
                                     });
  return (*best)->var;
}

}  // namespace

// The variable of a parameter, when none is named: among the variables of
// the root group whose standard_name is one of the parameter's, those the
// library can read; of these, the one at the parameter's height (10 m for
// the winds, 2 m for humidity) when the file tells heights, before those
// whose height it does not tell, before those at another height; then the
// earlier standard name of the parameter's list; then the first in the
// file.  Where no variable has one of the standard names, the variables
// named as the producers name the parameter (producer_names) are looked
// at; one of them must be readable, and two readable ones are refused, both
// named.  Surface pressure is not sea-level pressure and is read only when
// named.
Catalog catalog_netcdf(Catalog out, std::string_view name) {
  const std::string &path = out.path;
  const int param = out.param;
  const ParameterKeys &keys = *parameter_keys(param);

  if (const std::string store = zarr_directory(path); !store.empty()) {
    if (const std::string why = zarr_metadata_problem(store); !why.empty()) refuse(path, why);
  } else {
    // Checked before the lock is taken, since this may read the whole file and needs no netCDF
    // call. It has to come before NcFile, which lets netCDF-C open the file.
    guard_netcdf_open(path);
  }
  std::lock_guard lock(library_lock());
  NcFile file(path);
  Cataloguer look(path, file.id, param);
  // A named variable is taken without regard to its standard_name or height, but it must still
  // pass the checks of type, shape, unit and packing.
  if (!name.empty()) {
    int var = -1;
    if (nc_inq_varid(file.id, std::string(name).c_str(), &var) != NC_NOERR)
      absent(path, "no variable \"" + std::string(name) + "\" (named for " +
                       std::string(keys.library_name) + ")");
    std::optional<double> height;
    if (std::string why = look.examine(var, out, &height); !why.empty()) refuse(path, why);
    return out;
  }

  int nvars = 0;
  nc_inq_nvars(file.id, &nvars);
  std::vector<Candidate> candidates;
  for (int var = 0; var < nvars; ++var) {
    const auto standard = text_attribute(file.id, var, "standard_name");
    if (!standard) continue;
    const auto it = std::find(keys.standard_names.begin(), keys.standard_names.end(), *standard);
    if (it == keys.standard_names.end()) continue;
    Candidate c;
    c.var = var;
    c.name_rank = static_cast<std::size_t>(it - keys.standard_names.begin());
    // A copy, so that whatever a refused candidate has filled in does not reach `out`.
    Catalog trial = out;
    c.why_not = look.examine(var, trial, &c.height);
    candidates.push_back(c);
  }
  // Names are tried only when no standard_name matched at all. A variable that matched but cannot
  // be read is refused below, and no other is quietly taken in its place.
  if (candidates.empty()) {
    for (const ProducerName &n : producer_names(param)) {
      Candidate c;
      if (nc_inq_varid(file.id, std::string(n.name).c_str(), &c.var) != NC_NOERR) continue;
      Catalog trial = out;
      c.why_not = look.examine(c.var, trial, &c.height);
      candidates.push_back(c);
    }
    if (candidates.empty()) refuse_unmatched(path, file.id, param);
    std::vector<std::string> readable;
    for (const Candidate &c : candidates) {
      if (c.why_not.empty()) readable.push_back(var_name(file.id, c.var));
    }
    // Unlike matches by standard_name, these are not ranked by height or order, so choose() gets
    // at most one readable candidate from this branch.
    if (readable.size() > 1)
      refuse(path, "variables " + readable[0] + " and " + readable[1] + " both hold " +
                       std::string(keys.library_name) + " by their names; name the one to read");
  }
  const int chosen = choose(path, keys, candidates);
  std::optional<double> height;
  // Fills the real catalog, which the trials left untouched. The result needs no check, as the
  // same variable has just passed on a copy.
  look.examine(chosen, out, &height);
  return out;
}

namespace {

// Unpacks `n` stored numbers of type `stored_type` into the library's
// layout and unit.
void unpack_stored(const Catalog &catalog, std::span<const unsigned char> raw, std::size_t n,
                   std::span<float> values, std::span<unsigned char> qc) {
  // The argument's value is never used; its type alone picks the instance of unpack_step(). `raw`
  // must hold at least n numbers of that type.
  auto as = [&](auto sample) {
    using T = decltype(sample);
    unpack_step<T>({reinterpret_cast<const T *>(raw.data()), n}, catalog.nlat, catalog.nlon,
                   catalog.rows_south_first, catalog.packing, values, qc);
  };
  switch (catalog.stored_type) {
    case NC_BYTE:
      as(int8_t{});
      break;
    case NC_UBYTE:
      as(uint8_t{});
      break;
    case NC_SHORT:
      as(int16_t{});
      break;
    case NC_USHORT:
      as(uint16_t{});
      break;
    case NC_INT:
      as(int32_t{});
      break;
    case NC_UINT:
      as(uint32_t{});
      break;
    case NC_FLOAT:
      as(float{});
      break;
    // Only NC_DOUBLE is left, because examine() lets through no type beyond those listed here.
    default:
      as(double{});
      break;
  }
}

}  // namespace

// Reads the hyperslab of one step only (of each experiment version, which
// are merged point by point: the first version that holds a value).
Grid read_netcdf_step(const Catalog &catalog, std::size_t index) {
  Grid grid = empty_grid(catalog);
  const std::size_t n = grid.values.size();
  const auto size = static_cast<std::size_t>(nctypelen(static_cast<nc_type>(catalog.stored_type)));
  // A catalog whose `versions` is 0 is read as holding one.
  const auto versions = static_cast<std::size_t>(std::max(catalog.versions, 1));
  // Sized for the type as stored, since the values are read unconverted, and for the grids of all
  // versions one after the other. The lock is held only while this buffer is filled; unpacking
  // runs after the file is closed.
  std::span<unsigned char> raw = scratch_bytes(n * size * versions);
  {
    std::lock_guard lock(library_lock());
    NcFile file(catalog.path);
    int var = -1;
    int ndims = 0;
    // The file is opened afresh for every step and may have been replaced since it was catalogued,
    // so the variable is looked up by name and its rank compared.
    if (nc_inq_varid(file.id, catalog.variable.c_str(), &var) != NC_NOERR ||
        nc_inq_varndims(file.id, var, &ndims) != NC_NOERR || ndims != catalog.rank)
      refuse(catalog.path, "variable " + catalog.variable + " is not what it was when listed");
    const auto where = static_cast<size_t>(catalog.steps[index].where);
    size_t start[4] = {where, 0, 0, 0};
    size_t count[4] = {1, 1, 1, 1};
    if (catalog.leads > 0) {
      const auto leads = static_cast<size_t>(catalog.leads);
      // Undoes the flat index made in Cataloguer::steps(): with 24 leads, position 53 is reference
      // time 53 / 24 = 2 and lead 53 % 24 = 5.
      start[0] = where / leads;
      start[1] = where % leads;
    }
    // Versions and leads both use the second dimension, but shape() never sets both. Two versions
    // give counts of 1, 2, nlat and nlon.
    if (versions > 1) count[1] = versions;
    // Counted from the end, so that it fits both ranks: with three dimensions, entries 1 and 2 are
    // set and the fourth is not looked at.
    count[catalog.rank - 2] = static_cast<size_t>(catalog.nlat);
    count[catalog.rank - 1] = static_cast<size_t>(catalog.nlon);
    const int status = nc_get_vara(file.id, var, start, count, raw.data());
    if (status != NC_NOERR)
      nc_failed(catalog.path, "time step of " + catalog.variable + " cannot be read", status);
  }
  unpack_stored(catalog, raw, n, grid.values, grid.qc);
  if (versions > 1) {
    std::vector<float> values(n);
    std::vector<unsigned char> qc(n);
    for (std::size_t v = 1; v < versions; ++v) {
      // The last dimensions vary fastest in netCDF, so version v is a whole grid that starts v * n
      // numbers into the buffer.
      unpack_stored(catalog, raw.subspan(v * n * size), n, values, qc);
      for (std::size_t k = 0; k < n; ++k) {
        // A qc of 0 marks a point that holds a value. A later version fills only points still
        // without one, so where versions 0 and 1 both have a value, that of version 0 stays.
        if (grid.qc[k] != 0 && qc[k] == 0) {
          grid.values[k] = values[k];
          grid.qc[k] = 0;
        }
      }
    }
  }
  return grid;
}

}  // namespace metoz::formats
