// spaceint: bilinear interpolation of the four corner values of a cell.
#include "numerics/kernels.hpp"
#include "numerics/routines.hpp"

namespace metoz::interp {

void spaceint(const float *point, const float *cell_lat, const float *cell_lon, const float *val,
              int32_t nval, int32_t nset, const float *mimx, const float *dflt, float *out,
              int32_t *bad) {
  const CellGeometry geometry = cell_geometry(point[0], point[1], cell_lat, cell_lon);
  if (nset <= 0) return;
  int32_t last_flag = 0;
  for (int32_t k = 0; k < nset; ++k) {
    if (nval != 4) {
      // A set needs its four corners; with any other count there is nothing
      // to interpolate from, and the set is treated as having no valid corner.
      out[k] = dflt[k];
      last_flag = 1;
      continue;
    }
    last_flag = space_interpolate(geometry, val + static_cast<std::ptrdiff_t>(k) * 4, mimx[0],
                                  mimx[1], dflt[k], &out[k]);
  }
  *bad = last_flag;
}

}  // namespace metoz::interp
