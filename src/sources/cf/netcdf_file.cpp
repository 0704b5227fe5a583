/*
 * Opens a netCDF file read only and keeps its id just on success, so that a failed open leaves
 * nothing to close.
 */
#include "sources/cf/netcdf_file.hpp"

#include <netcdf.h>

#include "common/hdf5_errors.hpp"

namespace metoz::formats {

NetcdfFile::~NetcdfFile() {
  if (id_ >= 0) nc_close(id_);
}

int NetcdfFile::open(const char *name) {
  quiet_hdf5_errors();
  int id = -1;
  const int status = nc_open(name, NC_NOWRITE, &id);
  if (status == NC_NOERR) id_ = id;
  return status;
}

}  // namespace metoz::formats
