// dataintp: runs the spatial and temporal interpolation in the combination
// that the mode names.
#include <algorithm>
#include <cstddef>

#include "metoz.h"
#include "numerics/routines.hpp"

namespace metoz::interp {
namespace {

void space_then_time(Scratch &s, const float *point, const float *cell_lat, const float *cell_lon,
                     const float *val1, double t1, const float *val2, double t2, int32_t nval,
                     int32_t nset, const float *dflt, float *out, float *diff, int32_t *bad,
                     int32_t odim1) {
  // More sets than the working arrays hold are taken fifteen at a time; the
  // sets are independent, so the results are those of one large call.
  for (int32_t first = 0; first < nset; first += Scratch::kMaxSets) {
    const int32_t count = std::min(Scratch::kMaxSets, nset - first);
    const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(first) * nval;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(first) * odim1;
    spaceint(point, cell_lat, cell_lon, val1 + in, nval, count, s.mimx.data(), dflt + first,
             s.fout1.data(), &s.int_bad1);
    spaceint(point, cell_lat, cell_lon, val2 + in, nval, count, s.mimx.data(), dflt + first,
             s.fout2.data(), &s.int_bad2);
    timeint(s.fout1.data(), s.fout2.data(), t1, t2, 1, count, s.mimx.data(), dflt + first, out + at,
            diff + at, odim1);
  }
  // With no set at all neither spatial interpolation ran: no flag is raised.
  if (nset > 0 && (s.int_bad1 == 1 || s.int_bad2 == 1)) *bad = 1;
}

}  // namespace

void dataintp(Scratch &scratch, const float *point, const float *cell_lat, const float *cell_lon,
              const float *val1, double t1, const float *val2, double t2, int32_t nval,
              int32_t nset, const float *range, const float *dflt, int32_t mode, float *work,
              float *out, float *diff, int32_t *bad, int32_t odim1) {
  *bad = 0;
  if (range[1] > range[0]) {
    scratch.mimx = {range[0], range[1]};
  } else {
    scratch.mimx = {range[1], range[0]};
  }
  const float *mimx = scratch.mimx.data();
  if (mode == INTERP_SPACE_TIME) {
    space_then_time(scratch, point, cell_lat, cell_lon, val1, t1, val2, t2, nval, nset, dflt, out,
                    diff, bad, odim1);
    return;
  }
  const int64_t cleared = static_cast<int64_t>(nset) * odim1;
  for (int64_t e = 0; e < cleared; ++e) diff[e] = 0.0f;
  switch (mode) {
    case INTERP_SPACE:
      spaceint(point, cell_lat, cell_lon, val1, nval, nset, mimx, dflt, out, bad);
      break;
    case INTERP_TIME:
      timeint(val1, val2, t1, t2, nval, nset, mimx, dflt, out, diff, odim1);
      break;
    case INTERP_TIME_SPACE:
      timeint(val1, val2, t1, t2, nval, nset, mimx, dflt, work, diff, nval);
      spaceint(point, cell_lat, cell_lon, work, nval, nset, mimx, dflt, out, bad);
      break;
    default:
      break;
  }
}

}  // namespace metoz::interp
