// What a netCDF file must pass before netCDF-C opens it: netCDF-C and HDF5
// trust the files they read, and a damaged or truncated one makes them
// allocate gigabytes, crash, loop without end or answer zeros for bytes
// that are not there.
#pragma once

#include <string>

namespace metoz::formats {

// Throws Error: of the file when a classic file is shorter than its
// header says ("truncated: N bytes of M"); of the content when a classic
// header is inconsistent or a global heap collection of a netCDF-4 file is
// damaged.  Reads the file with the system's calls only (no lock needed).
void guard_netcdf_open(const std::string &path);

}  // namespace metoz::formats
