// The least a program can do to read one near-real-time field and its QC
// array: the bare HDF4 scientific-data calls, nothing else.
#pragma once

#include <cstdint>

namespace bench {

// Reads data set `field` (float32, nlat x nlon) and `qc` (uint8, same shape)
// of `file`.  Returns 0, or -1 when a call fails.
int32_t bare_hdf4_read(const char *file, const char *field, const char *qc_name, int32_t nlat,
                       int32_t nlon, float *data, unsigned char *qc);

}  // namespace bench
