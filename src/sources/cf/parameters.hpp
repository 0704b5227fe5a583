// What identifies each of the six parameters in today's files, and the unit
// the library holds it in.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace metoz::formats {

// GRIB2 type of the first fixed surface (WMO code table 4.5).
inline constexpr long kSurfaceGround = 1;
inline constexpr long kSurfaceMeanSea = 101;
inline constexpr long kSurfaceHeightAboveGround = 103;
inline constexpr long kSurfaceEntireAtmosphere = 200;

struct ParameterKeys {
  std::string_view library_name;  // "z_wind" .. "rel_hum"
  std::string_view library_unit;  // "m/s", "hPa", "kg/m2", "DU", "%"
  // CF standard names, in the order of preference.
  std::vector<std::string_view> standard_names;
  // Height in metres above ground the parameter is taken at (winds 10,
  // humidity 2), or 0 where it has none.
  double height_m;
  // GRIB2 (discipline, parameterCategory, parameterNumber), surface and
  // ecCodes' short name.
  long discipline, category, number, surface;
  std::string_view grib_short_name;
};

// The keys of parameter code `param` (0..5); nullptr for any other code.
const ParameterKeys *parameter_keys(int param);

// A variable name a producer gives a parameter in its netCDF or Zarr files,
// and the unit it writes it in (for messages: the file's own unit is the
// one converted).
struct ProducerName {
  std::string_view name;      // the variable's name, compared exactly
  std::string_view producer;  // "ERA5", "ERA5 (ARCO)", "MERRA-2, GEOS", "GFS"
  std::string_view unit;
};

// The names of parameter `param` (0..5), consulted where no variable has one
// of its standard names; empty for any other code.
std::span<const ProducerName> producer_names(int param);

}  // namespace metoz::formats
