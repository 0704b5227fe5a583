/*
 * Opens a netCDF file, finds one packed variable and its two scaling attributes, reads a single
 * time step as int16 and unpacks it to float, each call being made only while status is still
 * NC_NOERR.
 */
#include "bare_netcdf.hpp"

#include <netcdf.h>

#include <vector>

namespace bench {

int bare_netcdf_read(const char *file, const char *var, std::size_t step, std::size_t nlat,
                     std::size_t nlon, std::vector<float> &out) {
  int nc = -1, id = -1;
  if (nc_open(file, NC_NOWRITE, &nc) != NC_NOERR) return -1;
  double scale = 1.0, offset = 0.0;
  std::vector<short> raw(nlat * nlon);
  const size_t start[3] = {step, 0, 0}, count[3] = {1, nlat, nlon};
  int status = nc_inq_varid(nc, var, &id);
  if (status == NC_NOERR) status = nc_get_att_double(nc, id, "scale_factor", &scale);
  if (status == NC_NOERR) status = nc_get_att_double(nc, id, "add_offset", &offset);
  if (status == NC_NOERR) status = nc_get_vara_short(nc, id, start, count, raw.data());
  // Closed before status is tested, so a failed lookup or read leaves no file open; out is not
  // touched on failure.
  nc_close(nc);
  if (status != NC_NOERR) return -1;
  out.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) out[i] = static_cast<float>(raw[i] * scale + offset);
  return 0;
}

}  // namespace bench
