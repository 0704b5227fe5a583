// The least a program can do to read one time step of a packed netCDF
// variable: the bare netCDF-C calls and the unpacking loop, nothing else.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

// Reads step `step` of int16 variable `var` (time, lat, lon) of `file` and
// unpacks it by its scale_factor and add_offset into `out` (nlat x nlon
// floats), which it sizes: a new vector makes a new grid, as every read of
// the library does; one kept from the last read reuses its storage.
// Returns 0, or -1 when a call fails.
int bare_netcdf_read(const char *file, const char *var, std::size_t step, std::size_t nlat,
                     std::size_t nlon, std::vector<float> &out);

}  // namespace bench
