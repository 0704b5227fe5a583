// The buffer pool: grids, QC slices and grid coordinates that stay resident
// between requests, and the per-request pointers into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/limits.hpp"

namespace metoz {

struct Pool {
  // The nine blocks, obtained together by the first request.
  unsigned char *qc_buf = nullptr;  // 12 units of QC bytes: p first slice, p + 6 second
  float *uvpph_buf = nullptr;       // 10 units of floats: position k first block, k + 5 second
  float *c_uvpph_lat = nullptr;
  float *c_uvpph_lon = nullptr;
  float *nrt_uvpph_lat = nullptr;
  float *nrt_uvpph_lon = nullptr;
  float *oz_lat = nullptr;
  float *oz_lon = nullptr;
  int16_t *oz_buf = nullptr;  // 2 units of 16-bit ozone values

  int32_t oz_dims[2] = {0, 0};
  int32_t c_uvpph_dims[2] = {0, 0};
  int32_t nrt_uvpph_dims[2] = {0, 0};

  // Set at every request that passes the argument checks; the residency
  // check may exchange parm_buf1 and parm_buf2 for the rest of that request.
  void *parm_buf1 = nullptr;
  void *parm_buf2 = nullptr;
  float *lat_buf = nullptr;
  float *lon_buf = nullptr;

  // -1, or the code of a parameter whose last read failed.
  int16_t error_flag = -1;

  Pool() = default;
  ~Pool();
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

  // Obtains the nine blocks if the pool does not hold them yet.
  void obtain();

  // First and second grid block of a parameter (0..5).
  void *first_block(int parm) const;
  void *second_block(int parm) const;
};

}  // namespace metoz
