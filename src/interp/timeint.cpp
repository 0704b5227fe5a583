// timeint_: element-wise blend of the values at two analysis times.
#include "interp/kernels.hpp"
#include "metoz.h"
#include "request/exported.hpp"

namespace {
// The weights of the last call (one copy for the process).
metoz::interp::TimeWeights time_work;
}  // namespace

namespace {
void timeint__body(const float *val1, const float *val2, const double *t1,
                                   const double *t2, const int32_t *nval, const int32_t *nset,
                                   const float *mimx, const float *dflt, float *out,
                                   float *diff, const int32_t *odim1, const int32_t * /*odim2*/) {
  using namespace metoz::interp;
  // One pair of weights serves every element. Offsets of -1 and 3 give 0.75 and 0.25; two zero
  // offsets give 1 and 0, so the first time is used alone.
  time_work = time_weights(*t1, *t2);
  const int32_t sets = *nset;
  const int32_t n = *nval;
  if (sets <= 0 || n <= 0) return;
  const std::ptrdiff_t stride = *odim1;
  for (int32_t j = 0; j < sets; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(j) * n + i;
      // With n = 4 and odim1 = 6, element 1 of set 2 is read at 9 and written at 13; the elements
      // from n up to odim1 in each set are left as they were.
      const std::ptrdiff_t e = j * stride + i;
      // mimx must be in ascending order: with the bounds reversed no value passes the range test
      // and every element becomes dflt[j].
      time_blend(val1[in], val2[in], time_work, mimx[0], mimx[1], dflt[j], &out[e], &diff[e]);
    }
  }
}
}  // namespace

extern "C" METOZ_API void timeint_(const float *val1, const float *val2, const double *t1,
                                   const double *t2, const int32_t *nval, const int32_t *nset,
                                   const float *mimx, const float *dflt, float *out,
                                   float *diff, const int32_t *odim1, const int32_t * odim2) {
  metoz::exported::call_void("timeint_", [&] { timeint__body(val1, val2, t1, t2, nval, nset, mimx, dflt, out, diff, odim1, odim2); });
}
