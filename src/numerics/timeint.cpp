// timeint: element-wise blend of the values at two analysis times.
#include "numerics/kernels.hpp"
#include "numerics/routines.hpp"

namespace metoz::interp {

// Blends values at two times element by element with one pair of weights, each set falling back on
// its own default; a non-positive count writes nothing.
void timeint(const float *val1, const float *val2, double t1, double t2, int32_t nval, int32_t nset,
             const float *mimx, const float *dflt, float *out, float *diff, int32_t odim1) {
  const TimeWeights weights = time_weights(t1, t2);
  if (nset <= 0 || nval <= 0) return;
  const std::ptrdiff_t stride = odim1;
  for (int32_t j = 0; j < nset; ++j) {
    for (int32_t i = 0; i < nval; ++i) {
      const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(j) * nval + i;
      // Inputs are packed: with nval 4 and odim1 10, element 2 of set 1 is read at 6 but written
      // at 12.
      const std::ptrdiff_t e = j * stride + i;
      time_blend(val1[in], val2[in], weights, mimx[0], mimx[1], dflt[j], &out[e], &diff[e]);
    }
  }
}

}  // namespace metoz::interp
