// What a request of a context would read of one CF netCDF or GRIB file for
// one parameter, as one line of text for tools that describe files.
#include "context/describe.hpp"

#include <cstdio>

#include "context/failure.hpp"
#include "context/instant.hpp"
#include "metoz.h"
#include "sources/cf/formats.hpp"
#include "sources/cf/parameters.hpp"

namespace metoz::context {

namespace {

// Six significant digits without trailing zeros: 90.0 becomes "90" and 357.5 stays "357.5".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The catalog must have at least one latitude, longitude and step, since front() and back() are
// taken of each.
std::string described(const formats::Catalog &c) {
  const formats::ParameterKeys &keys = *formats::parameter_keys(c.param);
  // The factor from file unit to library unit: multiply 1 and divide 100 give 0.01, shown as " x
  // 0.01 into ". Equal values give exactly 1, so the comparison below needs no tolerance.
  const double factor = c.packing.multiply / c.packing.divide;
  std::string text = c.variable + ", unit \"" + c.unit + "\"";
  text += factor == 1.0 ? " as " : " x " + number(factor) + " into ";
  text += std::string(keys.library_unit) + "; grid " + std::to_string(c.nlat) + " x " +
          std::to_string(c.nlon) + " (latitudes " + number(c.lat.front()) + " to " +
          number(c.lat.back()) + (c.rows_south_first ? ", stored from the south" : "") +
          "; longitudes " + number(c.lon.front()) + " to " + number(c.lon.back()) + "); " +
          std::to_string(c.steps.size()) + (c.steps.size() == 1 ? " step, " : " steps, ") +
          iso8601(c.steps.front().julian);
  if (c.steps.size() > 1) text += " to " + iso8601(c.steps.back().julian);
  return text;
}

}  // namespace

std::string describe_source(const Options &options, const std::string &file, int32_t param) {
  // Checked first, because described() dereferences the parameter's keys without a test of its
  // own.
  if (param < METOZ_Z_WIND || param > METOZ_REL_HUM)
    throw Error(METOZ_ERR_ARGUMENT, "no parameter of code " + std::to_string(param));
  std::string name;
  // The name stays empty when the options name no variable for this parameter, and is passed on
  // that way.
  for (const auto &[p, v] : options.variables)
    if (p == param) name = v;
  return described(formats::catalog(file, param, name));
}

}  // namespace metoz::context
