// extract_data_pts: the pixel loop of a request.
//
// Everything that does not depend on the pixel is worked out once per call:
// the parameter's limits, whether the longitude grid is global, the time
// weights when the offsets do not vary with longitude, and a direct index on
// the two axes.  The per-pixel steps are those of interpolate, dataintp_,
// spaceint_ and timeint_, through the same inline operations, so every result
// has the bits that the by-address routines would give.
#include "interp/cell_location.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "interp/kernels.hpp"
#include "metoz.h"

namespace {

using namespace metoz::interp;

constexpr unsigned char kQcBad = METOZ_QC_BAD;

// A direct index on a strictly monotonic axis: the first guess comes from the
// mean step, then exact comparisons move it to the cell that the binary search
// chooses (the last node at or before the value, short of the final node).
// Axes that are not strictly monotonic fall back to the search itself.
struct Axis {
  const float *v;
  int32_t n;
  bool direct;
  float origin;
  float per_step;  // nodes per degree, signed like the axis
};

Axis make_axis(const float *v, int32_t n, bool decreasing) {
  Axis a{v, n, false, 0.0f, 0.0f};
  if (n < 3) return a;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const bool ordered = decreasing ? v[i] > v[i + 1] : v[i] < v[i + 1];
    if (!ordered) return a;  // also catches NaN nodes
  }
  const float span = v[n - 1] - v[0];
  if (!std::isfinite(span)) return a;
  a.direct = true;
  a.origin = v[0];
  a.per_step = static_cast<float>(n - 1) / span;
  return a;
}

inline int32_t clamp_guess(float position, int32_t last) {
  if (!(position > 0.0f)) return 0;
  if (position >= static_cast<float>(last)) return last;
  return static_cast<int32_t>(position);
}

// Rows for a latitude inside the range of decreasing latitudes.
inline RowPair rows_inside(const Axis &a, float phi) {
  int32_t j = clamp_guess((phi - a.origin) * a.per_step, a.n - 2);
  while (j > 0 && a.v[j] < phi) --j;
  while (j < a.n - 2 && a.v[j + 1] >= phi) ++j;
  return {j, j + 1};
}

// Columns for a longitude inside the range of increasing longitudes.
inline ColumnPair columns_inside(const Axis &a, float lambda) {
  int32_t i = clamp_guess((lambda - a.origin) * a.per_step, a.n - 2);
  while (i > 0 && a.v[i] > lambda) --i;
  while (i < a.n - 2 && a.v[i + 1] <= lambda) ++i;
  return {i, i + 1, false};
}

inline RowPair locate_rows(const Axis &a, float phi) {
  if (a.direct && phi <= a.v[0] && !(a.v[a.n - 1] > phi) && phi == phi) return rows_inside(a, phi);
  return find_rows(a.v, a.n, phi);
}

inline ColumnPair locate_columns(const Axis &a, float lambda, bool global, bool toms) {
  if (a.direct && !(a.v[0] > lambda) && lambda <= a.v[a.n - 1] && lambda == lambda)
    return columns_inside(a, lambda);
  return find_columns(a.v, a.n, lambda, global, toms);
}

struct Request {
  ParameterLimits limits;
  const float *lat;
  const float *lon;
  int32_t nlon;
  Axis rows, cols;
  bool global, toms;
  double dt1_0, dt1_1, dt2_0, dt2_1;
  // Offsets that do not vary with longitude give every pixel with a finite
  // longitude the same weights and the same choice of space-only.
  bool fixed_offsets;
  bool fixed_space_only;
  TimeWeights fixed_weights;
  const unsigned char *qc1, *qc2;
  const void *field1, *field2;
};

template <typename T>
inline float corner_value(const void *field, int32_t at) {
  return static_cast<float>(static_cast<const T *>(field)[at]);
}

// One pixel.  kOzone: 16-bit fields (and the edge column of longitude-dependent
// maps); kClim: one field, no QC, space only.
template <bool kOzone, bool kClim>
inline void one_pixel(const Request &rq, float phi, float lambda, float *cell_lat,
                      float *cell_lon, float *value, float *diff, int16_t *flag) {
  using T = std::conditional_t<kOzone, int16_t, float>;
  const RowPair r = locate_rows(rq.rows, phi);
  const ColumnPair c = locate_columns(rq.cols, lambda, rq.global, rq.toms);

  cell_lat[0] = rq.lat[r.ja];
  cell_lat[1] = rq.lat[r.jb];
  cell_lat[2] = rq.lat[r.jb];
  cell_lat[3] = rq.lat[r.ja];
  cell_lon[0] = rq.lon[c.ib];
  cell_lon[1] = rq.lon[c.ib];
  cell_lon[2] = rq.lon[c.ia];
  cell_lon[3] = rq.lon[c.ia];

  int32_t ia = c.ia, ib = c.ib;
  if (kOzone && rq.toms && c.wrapped) {
    // Longitude-dependent maps are not interpolated across the wrap: the
    // edge column on the pixel's side stands for the whole cell.
    ia = ib = lambda < 0.0f ? c.ib : c.ia;
  }
  const int32_t at[4] = {r.ja * rq.nlon + ib, r.jb * rq.nlon + ib, r.jb * rq.nlon + ia,
                         r.ja * rq.nlon + ia};

  const float fill = rq.limits.lo - 1.0f;
  float v1[4], v2[4];
  for (int k = 0; k < 4; ++k) {
    v1[k] = corner_value<T>(rq.field1, at[k]);
    if (!kClim) {
      v2[k] = corner_value<T>(rq.field2, at[k]);
      if (rq.qc1[at[k]] == kQcBad) v1[k] = fill;
      if (rq.qc2[at[k]] == kQcBad) v2[k] = fill;
    }
  }

  if (c.wrapped) {
    for (int k = 0; k < 4; ++k) {
      if (lambda < 0.0f) {
        if (cell_lon[k] > 0.0f) cell_lon[k] -= 360.0f;
      } else {
        if (cell_lon[k] < 0.0f) cell_lon[k] += 360.0f;
      }
    }
  }

  const CellGeometry geo = cell_geometry(phi, lambda, cell_lat, cell_lon);
  const float lo = rq.limits.lo, hi = rq.limits.hi, dflt = rq.limits.dflt;
  float s1 = 0.0f;
  const int32_t bad1 = space_interpolate(geo, v1, lo, hi, dflt, &s1);
  if (kClim) {
    *value = s1;
    *diff = 0.0f;
    *flag = static_cast<int16_t>(bad1);
    return;
  }
  TimeWeights w;
  bool space_only;
  if (rq.fixed_offsets && std::isfinite(lambda)) {
    space_only = rq.fixed_space_only;
    w = rq.fixed_weights;
  } else {
    double toff1 = rq.dt1_1 * static_cast<double>(lambda) + rq.dt1_0;
    double toff2 = rq.dt2_1 * static_cast<double>(lambda) + rq.dt2_0;
    if (rq.toms) {
      toff1 = std::fabs(toff1);
      toff2 = std::fabs(toff2);
    }
    space_only = toff1 == 0.0 && toff2 == 0.0;
    w = time_weights(toff1, toff2);
  }
  if (space_only) {
    *value = s1;
    *diff = 0.0f;
    *flag = static_cast<int16_t>(bad1);
    return;
  }
  float s2 = 0.0f;
  const int32_t bad2 = space_interpolate(geo, v2, lo, hi, dflt, &s2);
  time_blend(s1, s2, w, lo, hi, dflt, value, diff);
  *flag = static_cast<int16_t>(bad1 == 1 || bad2 == 1 ? 1 : 0);
}

template <bool kOzone, bool kClim>
void pixel_loop(const Request &rq, int32_t npix, const float *pix_lat, const float *pix_lon,
                float *cell_lat, float *cell_lon, int16_t *flag_out, float *value_out,
                float *diff_out) {
  // The caller's cell record ends up holding the last pixel's cell.
  float lat4[4], lon4[4];
  for (int32_t p = 0; p < npix; ++p) {
    one_pixel<kOzone, kClim>(rq, pix_lat[p], pix_lon[p], lat4, lon4, &value_out[p],
                             &diff_out[p], &flag_out[p]);
  }
  std::memcpy(cell_lat, lat4, sizeof lat4);
  std::memcpy(cell_lon, lon4, sizeof lon4);
}

}  // namespace

extern "C" METOZ_API void extract_data_pts(
    int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat,
    const float *pix_lon, const float *lat_buf, double dt1_0, double dt1_1, double dt2_0,
    double dt2_1, const float *lon_buf, const int32_t *dims, const unsigned char *qc1,
    const unsigned char *qc2, const void *parm_buf1, const void *parm_buf2, int32_t toms_flag,
    float *cell_lat, float *cell_lon, int16_t *flag_out, float *value_out, float *diff_out) {
  if (npix <= 0) return;
  const int32_t nlat = dims[0];
  const int32_t nlon = dims[1];
  const ParameterLimits limits = parameter_limits(parm_flag);

  if (nlat < 1 || nlon < 1) {
    // No grid to interpolate from: every pixel gets the parameter's default
    // value, flagged as having no valid corner.
    for (int32_t p = 0; p < npix; ++p) {
      value_out[p] = limits.dflt;
      diff_out[p] = 0.0f;
      flag_out[p] = 1;
    }
    return;
  }

  Request rq;
  rq.limits = limits;
  rq.lat = lat_buf;
  rq.lon = lon_buf;
  rq.nlon = nlon;
  rq.rows = make_axis(lat_buf, nlat, true);
  rq.cols = make_axis(lon_buf, nlon, false);
  rq.global = is_global_grid(lon_buf, nlon);
  rq.toms = toms_flag == 0;
  rq.dt1_0 = dt1_0;
  rq.dt1_1 = dt1_1;
  rq.dt2_0 = dt2_0;
  rq.dt2_1 = dt2_1;
  // With no change per degree the offset at a finite longitude is the offset
  // at longitude 0 (up to the sign of a zero, which neither the weights nor
  // the test for zero offsets see).
  rq.fixed_offsets = dt1_1 == 0.0 && dt2_1 == 0.0;
  rq.fixed_space_only = dt1_0 == 0.0 && dt2_0 == 0.0;
  rq.fixed_weights = time_weights(dt1_0, dt2_0);
  rq.qc1 = qc1;
  rq.qc2 = qc2;
  rq.field1 = parm_buf1;
  rq.field2 = parm_buf2;

  const bool ozone = parm_flag == METOZ_OZONE;
  const bool clim = clim_flag == 1;
  if (ozone && clim) {
    pixel_loop<true, true>(rq, npix, pix_lat, pix_lon, cell_lat, cell_lon, flag_out, value_out, diff_out);
  } else if (ozone) {
    pixel_loop<true, false>(rq, npix, pix_lat, pix_lon, cell_lat, cell_lon, flag_out, value_out, diff_out);
  } else if (clim) {
    pixel_loop<false, true>(rq, npix, pix_lat, pix_lon, cell_lat, cell_lon, flag_out, value_out, diff_out);
  } else {
    pixel_loop<false, false>(rq, npix, pix_lat, pix_lon, cell_lat, cell_lon, flag_out, value_out, diff_out);
  }
}
