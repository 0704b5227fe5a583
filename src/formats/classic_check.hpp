// The header of a classic netCDF file (CDF-1, CDF-2, CDF-5) checked before
// netCDF-C reads it: netCDF-C allocates whatever the header's counts and
// lengths ask for, so that a damaged count makes it ask for gigabytes.
#pragma once

#include <string>

namespace metoz::formats {

// "" when the header of `path` is consistent: every count and length it
// states fits in the bytes of the file that follow it, every type and
// dimension index it names exists.  Otherwise what is wrong.  A file that
// is not classic netCDF passes.
std::string classic_header_problem(const std::string &path);

}  // namespace metoz::formats
