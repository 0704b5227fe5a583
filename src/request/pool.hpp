// The process-wide buffer pool: grids, QC slices and grid coordinates that stay
// resident between requests, and the per-request pointers into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/limits.hpp"

namespace metoz::pool {

using metoz::kGridUnit;
using metoz::kMaxLat;
using metoz::kMaxLon;

// The nine blocks, obtained together by the first request of the process.
extern unsigned char *qc_buf;   // 12 units of QC bytes: p first slice, p + 6 second
extern float *uvpph_buf;        // 10 units of floats: position k first block, k + 5 second
extern float *c_uvpph_lat;
extern float *c_uvpph_lon;
extern float *nrt_uvpph_lat;
extern float *nrt_uvpph_lon;
extern float *oz_lat;
extern float *oz_lon;
extern int16_t *oz_buf;         // 2 units of 16-bit ozone values

extern int32_t oz_dims[2];
extern int32_t c_uvpph_dims[2];
extern int32_t nrt_uvpph_dims[2];

// Set at every request that passes the argument checks; the residency check
// may exchange parm_buf1 and parm_buf2 for the rest of that request.
extern void *parm_buf1;
extern void *parm_buf2;
extern float *lat_buf;
extern float *lon_buf;

// -1, or the code of a parameter whose last read failed.
extern int16_t error_flag;

// Obtains the nine blocks if the pool does not exist yet.
void obtain();

// First and second grid block of a parameter (0..5).
void *first_block(int parm);
void *second_block(int parm);

}  // namespace metoz::pool
