// HDF4 headers only here: they must not meet the netCDF headers in one
// translation unit.
#include "bare_hdf4.hpp"

#include <mfhdf.h>

namespace bench {
namespace {

int32_t read_one(int32_t sd, const char *name, int32_t nlat, int32_t nlon, void *out) {
  const int32_t index = SDnametoindex(sd, name);
  if (index < 0) return -1;
  const int32_t sds = SDselect(sd, index);
  if (sds < 0) return -1;
  int32_t start[2] = {0, 0};
  int32_t edges[2] = {nlat, nlon};
  const intn rc = SDreaddata(sds, start, nullptr, edges, out);
  SDendaccess(sds);
  return rc < 0 ? -1 : 0;
}

}  // namespace

int32_t bare_hdf4_read(const char *file, const char *field, const char *qc_name, int32_t nlat,
                       int32_t nlon, float *data, unsigned char *qc) {
  const int32_t sd = SDstart(file, DFACC_READ);
  if (sd < 0) return -1;
  int32_t rc = read_one(sd, field, nlat, nlon, data);
  if (rc == 0) rc = read_one(sd, qc_name, nlat, nlon, qc);
  if (SDend(sd) < 0) rc = -1;
  return rc;
}

}  // namespace bench
