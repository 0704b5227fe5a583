// interpolate: one pixel's parameter limits, bad-corner fill and mode, then
// the dispatcher.
#include <array>
#include <cstring>

#include "common/limits.hpp"
#include "metoz.h"
#include "numerics/kernels.hpp"
#include "numerics/routines.hpp"

namespace {
using metoz::kQcBad;

// Prepares one pixel for dataintp: four corners per time become floats, QC-bad ones are pushed
// outside the valid range, and the offsets decide between space only and space then time. The
// range test in the spatial step then mends those corners, so no separate QC mask travels further.
std::array<float, 4> corner_floats(metoz::Parameter parameter, const void *cell_val,
                                   const unsigned char *cell_qc, float fill) {
  std::array<float, 4> v{};
  if (parameter == metoz::Parameter::ozone) {
    int16_t raw[4];
    std::memcpy(raw, cell_val, sizeof raw);
    for (int k = 0; k < 4; ++k) v[k] = static_cast<float>(raw[k]);
  } else {
    std::memcpy(v.data(), cell_val, sizeof(float) * 4);
  }
  for (int k = 0; k < 4; ++k) {
    if (cell_qc[k] == kQcBad) v[k] = fill;
  }
  return v;
}
}  // namespace

namespace metoz::interp {

void interpolate(Scratch &scratch, bool climatology, Parameter parameter, const float *cell_lat,
                 const float *cell_lon, const void *cell_val1, const void *cell_val2, double toff1,
                 double toff2, float lat, float lon, const unsigned char *cell_qc1,
                 const unsigned char *cell_qc2, float *out, float *diff, int32_t *flag) {
  const ParameterLimits limits = parameter_limits(parameter);
  // With offsets 0 and 6 this mode stays: the weights are 1 and 0, yet diff still compares both
  // times when both are valid.
  int32_t mode = INTERP_SPACE_TIME;
  if (climatology) {
    toff1 = 0.0;
    toff2 = 0.0;
    mode = INTERP_SPACE;
  } else if (toff1 == 0.0 && toff2 == 0.0) {
    mode = INTERP_SPACE;
  }
  // Must lie below lo to count as bad: for limits 850 to 1084 it is 849.
  const float fill = limits.lo - 1.0f;
  const std::array<float, 4> val1 = corner_floats(parameter, cell_val1, cell_qc1, fill);
  // Read even for climatology, so the second values and QC bytes must be readable there too.
  const std::array<float, 4> val2 = corner_floats(parameter, cell_val2, cell_qc2, fill);

  const float point[2] = {lat, lon};
  const float range[2] = {limits.lo, limits.hi};
  const float dflt = limits.dflt;
  // Needed only by the time-then-space mode, which is not chosen here.
  float work[4];
  float value = 0.0f, second = 0.0f;
  int32_t bad = 0;
  // One set of four corners.
  dataintp(scratch, point, cell_lat, cell_lon, val1.data(), toff1, val2.data(), toff2, 4, 1, range,
           &dflt, mode, work, &value, &second, &bad, 1);
  *out = value;
  *diff = second;
  *flag = bad;
}

}  // namespace metoz::interp
