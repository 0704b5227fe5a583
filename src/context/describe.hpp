// What a request of a context reads of one CF netCDF or GRIB file for one
// parameter: the text of metoz_describe.
#pragma once

#include <cstdint>
#include <string>

#include "context/context.hpp"

namespace metoz::context {

// "msl, unit \"Pa\" x 0.01 into hPa; grid 73 x 144 (latitudes 90 to -90;
// longitudes 0 to 357.5); 2 steps, <first> to <last>", with the options'
// explicit variable for `param`.  Throws Error with the request's reason.
std::string describe_source(const Options &options, const std::string &file, int32_t param);

}  // namespace metoz::context
