// The pixel loop's scalar steps: what locating a pixel needs, one pixel
// located, its corners read and its arithmetic done, through the inline
// operations of the by-address routines (kernels.hpp), so every result has
// their bits.  Before its cell is found, a pixel's longitude that the search
// would not place is replaced by its placed equivalent a whole number of
// turns away (longitude_placement).  Internal to the pixel loop.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common/limits.hpp"
#include "numerics/axes.hpp"
#include "numerics/cell_location.hpp"
#include "numerics/kernels.hpp"
#include "numerics/lanes.hpp"

namespace metoz::interp::loop {

// What locating a pixel needs: the grid's axes and the time offsets.  The
// same for every field on the grid.
struct Request {
  const float *lat;
  const float *lon;
  int32_t nlon;
  Axis rows, cols;
  LongitudePlacement placement;
  float lon_bound;  // longitudes at or beyond it in magnitude are impossible
  bool global;
  bool daily_maps;  // longitude-dependent maps: the cell wraps, absolute offsets
  double dt1_0, dt1_1, dt2_0, dt2_1;
  // Offsets that do not vary with longitude give every pixel with a finite
  // longitude the same weights and the same choice of space-only.
  bool fixed_offsets;
  bool fixed_space_only;
  TimeWeights fixed_weights;
  // Whether both axes have a direct index, which the lane kernels need.
  bool lanes_ok;
};

// One field on the grid: its parameter's limits, its two fields and QC
// arrays, and where its results go.
struct FieldRequest {
  ParameterLimits limits;
  bool ozone;
  bool field16;  // 16-bit fields (ozone maps); float otherwise
  const unsigned char *qc1, *qc2;
  const void *field1, *field2;
  float *value, *diff;
  int16_t *flag;
  // The same for the lane kernels, set when the grid's axes have a direct
  // index (Request::lanes_ok).
  LaneRequest lanes;
};

template <typename T>
inline float corner_value(const void *field, int32_t at) {
  return static_cast<float>(static_cast<const T *>(field)[at]);
}

// One pixel after its cell has been found and its corners gathered: what the
// arithmetic needs.
struct Gathered {
  float phi, lambda;  // lambda: the placed longitude
  // The cell: latitudes of its north and south rows (corners 1 and 3) and
  // longitudes of its east and west columns (corners 1 and 3), the latter
  // after the dateline shift.  Corners 2 and 4 repeat these.
  float cell[4];       // lat1, lat3, lon1, lon3
  float v1[4], v2[4];  // QC-bad corners already replaced by the fill value
  int32_t at[4];       // grid index of each corner
  bool space_only;
  TimeWeights w;
};

// Locates one pixel: its cell, the grid index of each corner and its time
// weights.  kOzone: an ozone field (the edge column of longitude-dependent
// maps); kClim: one field, no QC, space only.  A pixel at an impossible
// position is located all the same (its cell may end up in the cell record);
// what the arithmetic makes of it is replaced afterwards.
template <bool kOzone, bool kClim>
inline void locate_pixel(const Request &rq, float phi, float lambda, Gathered *px) {
  lambda = placed_longitude(rq.placement, lambda);
  const RowPair r = locate_rows(rq.rows, phi);
  const ColumnPair c = locate_columns(rq.cols, lambda, rq.global, rq.daily_maps);
  px->phi = phi;
  px->lambda = lambda;
  px->cell[0] = rq.lat[r.ja];
  px->cell[1] = rq.lat[r.jb];
  px->cell[2] = rq.lon[c.ib];
  px->cell[3] = rq.lon[c.ia];

  int32_t ia = c.ia, ib = c.ib;
  if (kOzone && rq.daily_maps && c.wrapped) {
    // Longitude-dependent maps are not interpolated across the wrap: the
    // edge column on the pixel's side stands for the whole cell.
    ia = ib = lambda < 0.0f ? c.ib : c.ia;
  }
  px->at[0] = r.ja * rq.nlon + ib;
  px->at[1] = r.jb * rq.nlon + ib;
  px->at[2] = r.jb * rq.nlon + ia;
  px->at[3] = r.ja * rq.nlon + ia;

  if (c.wrapped) {
    for (int k = 2; k < 4; ++k) {
      if (lambda < 0.0f) {
        if (px->cell[k] > 0.0f) px->cell[k] -= 360.0f;
      } else {
        if (px->cell[k] < 0.0f) px->cell[k] += 360.0f;
      }
    }
  }

  px->space_only = kClim;
  px->w = {1.0, 0.0};
  if (!kClim) {
    if (rq.fixed_offsets && std::isfinite(lambda)) {
      px->space_only = rq.fixed_space_only;
      px->w = rq.fixed_weights;
    } else {
      double toff1 = rq.dt1_1 * static_cast<double>(lambda) + rq.dt1_0;
      double toff2 = rq.dt2_1 * static_cast<double>(lambda) + rq.dt2_0;
      if (rq.daily_maps) {
        toff1 = std::fabs(toff1);
        toff2 = std::fabs(toff2);
      }
      px->space_only = toff1 == 0.0 && toff2 == 0.0;
      px->w = time_weights(toff1, toff2);
    }
  }
}

// Reads the corner values of a located pixel, QC-bad ones replaced by the
// fill value (fields without QC arrays hold their QC-bad points as values
// outside the range already).  Kept apart from the location so that the reads of many pixels
// are in flight together.  kField16: 16-bit fields.
template <bool kField16, bool kClim>
inline void load_corners(const FieldRequest &rq, Gathered *px) {
  using T = std::conditional_t<kField16, int16_t, float>;
  const float fill = rq.limits.lo - 1.0f;
  for (int k = 0; k < 4; ++k) {
    const int32_t at = px->at[k];
    px->v1[k] = corner_value<T>(rq.field1, at);
    if (!kClim) {
      px->v2[k] = corner_value<T>(rq.field2, at);
      if (rq.qc1 != nullptr && rq.qc1[at] == kQcBad) px->v1[k] = fill;
      if (rq.qc2 != nullptr && rq.qc2[at] == kQcBad) px->v2[k] = fill;
    }
  }
}

// What a pixel at an impossible position gets: what a cell with no usable
// corner gives.
inline void answer_default(const ParameterLimits &lim, float *value, float *diff, int16_t *flag) {
  *value = lim.dflt;
  *diff = 0.0f;
  *flag = 1;
}

// The arithmetic of one pixel: space at one or both times, then time.
inline void finish_pixel(const ParameterLimits &lim, const Gathered &px, float *value, float *diff,
                         int16_t *flag) {
  const float cell_lat[4] = {px.cell[0], px.cell[1], px.cell[1], px.cell[0]};
  const float cell_lon[4] = {px.cell[2], px.cell[2], px.cell[3], px.cell[3]};
  const CellGeometry geo = cell_geometry(px.phi, px.lambda, cell_lat, cell_lon);
  if (px.space_only) {
    float s1 = 0.0f;
    *flag = static_cast<int16_t>(space_interpolate(geo, px.v1, lim.lo, lim.hi, lim.dflt, &s1));
    *value = s1;
    *diff = 0.0f;
    return;
  }
  float s1 = 0.0f, s2 = 0.0f;
  int32_t bad1 = 0, bad2 = 0;
  space_interpolate_two(geo, px.v1, px.v2, lim.lo, lim.hi, lim.dflt, &s1, &bad1, &s2, &bad2);
  time_blend(s1, s2, px.w, lim.lo, lim.hi, lim.dflt, value, diff);
  *flag = static_cast<int16_t>(bad1 == 1 || bad2 == 1 ? 1 : 0);
}

}  // namespace metoz::interp::loop
