// spaceint_: bilinear interpolation of the four corner values of a cell.
#include "interp/kernels.hpp"
#include "metoz.h"
#include "request/exported.hpp"

namespace {
// The geometry of the last call, kept like the rest of the numerical
// routines' working storage (one copy for the process).
metoz::interp::CellGeometry space_work;
}  // namespace

namespace {
void spaceint__body(const float *point, const float *cell_lat,
                                    const float *cell_lon, const float *val,
                                    const int32_t *nval, const int32_t *nset,
                                    const float *mimx, const float *dflt, float *out,
                                    int32_t *bad) {
  using namespace metoz::interp;
  space_work = cell_geometry(point[0], point[1], cell_lat, cell_lon);
  const int32_t sets = *nset;
  if (sets <= 0) return;
  const int32_t n = *nval;
  int32_t last_flag = 0;
  for (int32_t k = 0; k < sets; ++k) {
    if (n != 4) {
      // A set needs its four corners; with any other count there is nothing
      // to interpolate from, and the set is treated as having no valid corner.
      out[k] = dflt[k];
      last_flag = 1;
      continue;
    }
    last_flag = space_interpolate(space_work, val + static_cast<std::ptrdiff_t>(k) * 4, mimx[0],
                                  mimx[1], dflt[k], &out[k]);
  }
  *bad = last_flag;
}
}  // namespace

extern "C" METOZ_API void spaceint_(const float *point, const float *cell_lat,
                                    const float *cell_lon, const float *val,
                                    const int32_t *nval, const int32_t *nset,
                                    const float *mimx, const float *dflt, float *out,
                                    int32_t *bad) {
  metoz::exported::call_void("spaceint_", [&] { spaceint__body(point, cell_lat, cell_lon, val, nval, nset, mimx, dflt, out, bad); });
}
