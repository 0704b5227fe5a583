// The interpolation routines as typed functions: values where the exported
// forms take one-element arrays, and the working storage of the dispatcher
// passed in.
#pragma once

#include <array>
#include <cstdint>

#include "common/parameter.hpp"

namespace metoz::interp {

// What the dispatcher keeps between its steps: the ordered range and the
// spatial results of up to fifteen sets of each time.
struct Scratch {
  static constexpr int32_t kMaxSets = 15;
  std::array<float, 2> mimx{};
  std::array<float, kMaxSets> fout1{};
  std::array<float, kMaxSets> fout2{};
  int32_t int_bad1 = 0;
  int32_t int_bad2 = 0;
};

// Bilinear interpolation of nset sets of nval (four) corner values at point
// (latitude, longitude); *bad is the flag of the last set.
void spaceint(const float *point, const float *cell_lat, const float *cell_lon, const float *val,
              int32_t nval, int32_t nset, const float *mimx, const float *dflt, float *out,
              int32_t *bad);

// Element-wise blend of nset sets of nval values at the offsets t1 and t2;
// set j of the results starts at j * odim1.
void timeint(const float *val1, const float *val2, double t1, double t2, int32_t nval, int32_t nset,
             const float *mimx, const float *dflt, float *out, float *diff, int32_t odim1);

// Space and time interpolation in the combination that mode names
// (INTERP_SPACE_TIME, INTERP_SPACE, INTERP_TIME, INTERP_TIME_SPACE).
void dataintp(Scratch &scratch, const float *point, const float *cell_lat, const float *cell_lon,
              const float *val1, double t1, const float *val2, double t2, int32_t nval,
              int32_t nset, const float *range, const float *dflt, int32_t mode, float *work,
              float *out, float *diff, int32_t *bad, int32_t odim1);

// One pixel of a cell: the parameter's limits, bad corners filled below the
// range, and the mode of the path (space only for the climatology and for
// offsets that are both zero).
void interpolate(Scratch &scratch, bool climatology, Parameter parameter, const float *cell_lat,
                 const float *cell_lon, const void *cell_val1, const void *cell_val2, double toff1,
                 double toff2, float lat, float lon, const unsigned char *cell_qc1,
                 const unsigned char *cell_qc2, float *out, float *diff, int32_t *flag);

}  // namespace metoz::interp
