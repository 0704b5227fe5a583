// extract_data_pts: the pixel loop of a request.
//
// Everything that does not depend on the pixel is worked out once per call:
// the parameter's limits, whether the longitude grid is global, the
// longitudes its cell search places, the time weights when the offsets do not
// vary with longitude, and a direct index on the two axes.  The per-pixel
// steps are those of interpolate, dataintp_, spaceint_ and timeint_, through
// the same inline operations, so every result has the bits that the
// by-address routines would give.
//
// Before its cell is found, a pixel's longitude that the search would not
// place is replaced by its placed equivalent a whole number of turns away
// (see longitude_placement), and a pixel at an impossible position (NaN or
// infinite coordinates, a latitude beyond a pole, a longitude spaced more
// coarsely than the grid's columns) is answered with the parameter's default
// value and flag 1.
#include "numerics/cell_location.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "common/limits.hpp"
#include "metoz.h"
#include "numerics/kernels.hpp"
#include "numerics/lanes.hpp"
#include "numerics/pixel_loop.hpp"

#if defined(__SSE2__)
#  include <immintrin.h>
#endif

namespace metoz::interp {

namespace {
float next_up(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }
float next_down(float v) { return std::nextafter(v, -std::numeric_limits<float>::infinity()); }
}  // namespace

LongitudePlacement longitude_placement(const float *lon, int32_t nlon, bool global,
                                       bool daily_maps) {
  constexpr float kMax = std::numeric_limits<float>::max();
  LongitudePlacement p{{-kMax, 0.0f, 0.0f}, {kMax, 0.0f, 0.0f}, 0};
  if (nlon < 1) return p;
  const float first = lon[0], last = lon[nlon - 1];
  if (!(std::isfinite(first) && std::isfinite(last) && first <= last)) return p;

  // West, the span, east: in increasing order, each possibly empty.
  float lo[3] = {1.0f, first, 1.0f}, hi[3] = {0.0f, last, 0.0f};
  if (global) {
    if (last > 0.0f) {
      lo[0] = last - 360.0f;
      hi[0] = std::min(next_down(first), next_down(0.0f));
    }
    lo[2] = next_up(last);
    hi[2] = first + 360.0f;
    if (last < 0.0f) hi[2] = std::min(hi[2], next_down(0.0f));
    if (daily_maps) {
      for (int k : {0, 2}) {
        lo[k] = std::max(lo[k], -180.0f);
        hi[k] = std::min(hi[k], 180.0f);
      }
    }
  }
  // Join neighbours that leave no single-precision value between them; the
  // interval that holds the span goes first.
  float mlo[3], mhi[3];
  int32_t n = 0, span = 0;
  for (int k = 0; k < 3; ++k) {
    if (!(lo[k] <= hi[k])) continue;
    if (n > 0 && next_up(mhi[n - 1]) >= lo[k]) {
      mhi[n - 1] = std::max(mhi[n - 1], hi[k]);
    } else {
      mlo[n] = lo[k];
      mhi[n] = hi[k];
      ++n;
    }
    if (k == 1) span = n - 1;
  }
  p.count = n;
  p.lo[0] = mlo[span];
  p.hi[0] = mhi[span];
  for (int32_t k = 0, at = 1; k < n; ++k) {
    if (k == span) continue;
    p.lo[at] = mlo[k];
    p.hi[at] = mhi[k];
    ++at;
  }
  return p;
}

float place_longitude_outside(const LongitudePlacement &p, float lambda) {
  if (p.count == 0 || !std::isfinite(lambda) || is_placed(p, lambda)) return lambda;
  // The remainder is exact (and is the longitude itself within a turn of 0,
  // as for longitudes counted from 0 to 360); adding whole turns to it is exact whenever the
  // sum is a single-precision value, and otherwise rounds to the nearest,
  // which stays inside an interval that holds the exact sum (its ends are
  // single-precision values).
  const float r = std::fabs(lambda) < 360.0f ? lambda : std::fmod(lambda, 360.0f);
  if (is_placed(p, r)) return r;
  for (const float turns : {-360.0f, 360.0f, -720.0f, 720.0f}) {
    const float candidate = r + turns;
    if (is_placed(p, candidate)) return candidate;
  }
  return lambda;
}

float longitude_bound(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) return std::numeric_limits<float>::infinity();
  // step = m * 2^q with m in [0.5, 1): values from 2^(q + 23) on are spaced by
  // 2^q > step, those below it by at most 2^(q - 1) <= step.
  int q = 0;
  std::frexp(step, &q);
  const float bound = std::ldexp(1.0f, q + 23);
  return std::isfinite(bound) ? bound : std::numeric_limits<float>::infinity();
}

float longitude_bound(const float *lon, int32_t nlon) {
  if (nlon < 2) return std::numeric_limits<float>::infinity();
  return longitude_bound((lon[nlon - 1] - lon[0]) / static_cast<float>(nlon - 1));
}

Coverage grid_coverage(const float *lat, int32_t nlat, const float *lon, int32_t nlon) {
  Coverage c{1.0f, 0.0f, false, false};
  if (nlat < 1 || nlon < 1) return c;
  c.north = lat[0];
  c.south = lat[nlat - 1];
  // A grid whose columns span a whole turn (from -180 to 180, from 0 to
  // 360) holds an equivalent of every longitude, like a global one.
  c.every_longitude = is_global_grid(lon, nlon) || lon[nlon - 1] - lon[0] >= 360.0f;
  if (c.every_longitude && nlat >= 2) {
    if (90.0f - lat[0] <= lat[0] - lat[1]) c.north = 90.0f;
    if (lat[nlat - 1] + 90.0f <= lat[nlat - 2] - lat[nlat - 1]) c.south = -90.0f;
  }
  c.everywhere = c.every_longitude && c.north == 90.0f && c.south == -90.0f;
  return c;
}

}  // namespace metoz::interp

namespace {

using namespace metoz::interp;

using metoz::kQcBad;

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

// Whether every node lies strictly before the next one (false at a NaN).
bool strictly_ordered(const float *v, int32_t n, bool decreasing) {
  int32_t i = 0;
#if defined(__SSE2__)
  __m128 ok = _mm_set1_ps(-1.0f);
  for (; i + 4 < n; i += 4) {
    const __m128 here = _mm_loadu_ps(v + i), next = _mm_loadu_ps(v + i + 1);
    ok = _mm_and_ps(ok, decreasing ? _mm_cmpgt_ps(here, next) : _mm_cmplt_ps(here, next));
  }
  if (_mm_movemask_ps(ok) != 0xF) return false;
#endif
  for (; i + 1 < n; ++i) {
    if (!(decreasing ? v[i] > v[i + 1] : v[i] < v[i + 1])) return false;
  }
  return true;
}

Axis make_axis(const float *v, int32_t n, bool decreasing) {
  Axis a{v, n, false, 0.0f, 0.0f};
  if (n < 3 || !strictly_ordered(v, n, decreasing)) return a;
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
[[gnu::always_inline]] inline RowPair rows_inside(const Axis &a, float phi) {
  int32_t j = clamp_guess((phi - a.origin) * a.per_step, a.n - 2);
  while (j > 0 && a.v[j] < phi) --j;
  while (j < a.n - 2 && a.v[j + 1] >= phi) ++j;
  return {j, j + 1};
}

// Columns for a longitude inside the range of increasing longitudes.
[[gnu::always_inline]] inline ColumnPair columns_inside(const Axis &a, float lambda) {
  int32_t i = clamp_guess((lambda - a.origin) * a.per_step, a.n - 2);
  while (i > 0 && a.v[i] > lambda) --i;
  while (i < a.n - 2 && a.v[i + 1] <= lambda) ++i;
  return {i, i + 1, false};
}

[[gnu::always_inline]] inline RowPair locate_rows(const Axis &a, float phi) {
  if (a.direct && phi <= a.v[0] && !(a.v[a.n - 1] > phi) && phi == phi) return rows_inside(a, phi);
  return find_rows(a.v, a.n, phi);
}

[[gnu::always_inline]] inline ColumnPair locate_columns(const Axis &a, float lambda, bool global,
                                                        bool toms) {
  if (a.direct && !(a.v[0] > lambda) && lambda <= a.v[a.n - 1] && lambda == lambda)
    return columns_inside(a, lambda);
  return find_columns(a.v, a.n, lambda, global, toms);
}

// What locating a pixel needs: the grid's axes and the time offsets.  The
// same for every field on the grid.
struct Request {
  const float *lat;
  const float *lon;
  int32_t nlon;
  Axis rows, cols;
  LongitudePlacement placement;
  float lon_bound;  // longitudes at or beyond it in magnitude are impossible
  bool global, toms;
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
  const ColumnPair c = locate_columns(rq.cols, lambda, rq.global, rq.toms);
  px->phi = phi;
  px->lambda = lambda;
  px->cell[0] = rq.lat[r.ja];
  px->cell[1] = rq.lat[r.jb];
  px->cell[2] = rq.lon[c.ib];
  px->cell[3] = rq.lon[c.ia];

  int32_t ia = c.ia, ib = c.ib;
  if (kOzone && rq.toms && c.wrapped) {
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
      if (rq.toms) {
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

#if defined(__SSE2__)
// Four pixels at once, when every corner of both times lies in the valid
// range (no mending, no flag).  Each lane computes exactly the operations of
// finish_pixel in the same order and precision, so the bits are the same.
inline __m128 abs_ps(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

inline __m128 fold_ps(__m128 v) {
  const __m128 sign = _mm_and_ps(_mm_set1_ps(-0.0f), v);
  const __m128 mag = abs_ps(v);
  const __m128 folded = _mm_or_ps(abs_ps(_mm_sub_ps(_mm_set1_ps(360.0f), mag)), sign);
  const __m128 far = _mm_cmpgt_ps(mag, _mm_set1_ps(180.0f));
  return _mm_or_ps(_mm_and_ps(far, folded), _mm_andnot_ps(far, v));
}

inline __m128 select_ps(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Bilinear form of one time for four lanes whose corners need no mending.
inline __m128 bilinear4(const __m128 *g, __m128 xp, __m128 yp, __m128 dx, __m128 dy, __m128 dd,
                        __m128 flat_x, __m128 flat_y, __m128 flat_xy) {
  const __m128 a1 = g[0];
  const __m128 a2 = _mm_andnot_ps(flat_x, _mm_div_ps(_mm_sub_ps(g[3], a1), dx));
  const __m128 a3 = _mm_andnot_ps(flat_y, _mm_div_ps(_mm_sub_ps(g[1], a1), dy));
  const __m128 a4 = _mm_andnot_ps(
      flat_xy, _mm_div_ps(_mm_sub_ps(_mm_add_ps(_mm_sub_ps(a1, g[1]), g[2]), g[3]), dd));
  return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(xp, a4), a3), yp),
                    _mm_add_ps(_mm_mul_ps(xp, a2), a1));
}

// The four corners of four pixels, one register per corner.
struct Corners4 {
  __m128 c[4];
};

inline Corners4 transpose(const float *a, const float *b, const float *c, const float *d) {
  Corners4 t{{_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(c), _mm_loadu_ps(d)}};
  _MM_TRANSPOSE4_PS(t.c[0], t.c[1], t.c[2], t.c[3]);
  return t;
}

// Every corner of the four pixels lies in the valid range (a NaN does not).
inline bool in_range4(const Corners4 &g, __m128 lo, __m128 hi) {
  __m128 ok = _mm_set1_ps(-1.0f);
  for (const __m128 &c : g.c)
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmple_ps(lo, c), _mm_cmple_ps(c, hi)));
  return _mm_movemask_ps(ok) == 0xF;
}

// What four located pixels share across fields: their cell geometry and
// time weights, one lane a pixel, computed as cell_geometry computes them.
struct Quad {
  __m128 xp, yp, dx, dy, dd, flat_x, flat_y, flat_xy;
  __m128d w1_lo, w1_hi, w2_lo, w2_hi;
};

inline Quad quad_of(const Gathered *px) {
  Quad q;
  const Corners4 cell = transpose(px[0].cell, px[1].cell, px[2].cell, px[3].cell);
  const __m128 lat0 = cell.c[0], lat2 = cell.c[1];
  const __m128 lon0 = cell.c[2], lon2 = cell.c[3];
  const __m128 phi = _mm_setr_ps(px[0].phi, px[1].phi, px[2].phi, px[3].phi);
  const __m128 lambda = _mm_setr_ps(px[0].lambda, px[1].lambda, px[2].lambda, px[3].lambda);
  q.xp = fold_ps(_mm_sub_ps(lambda, lon0));
  q.yp = _mm_sub_ps(phi, lat0);
  q.dx = fold_ps(_mm_sub_ps(lon2, lon0));
  q.dy = _mm_sub_ps(lat2, lat0);
  q.dd = _mm_mul_ps(q.dy, q.dx);
  const __m128 tiny = _mm_set1_ps(kTinyExtent);
  q.flat_x = _mm_cmple_ps(abs_ps(q.dx), tiny);
  q.flat_y = _mm_cmple_ps(abs_ps(q.dy), tiny);
  q.flat_xy = _mm_cmple_ps(abs_ps(q.dd), tiny);
  q.w1_lo = _mm_setr_pd(px[0].w.w1, px[1].w.w1);
  q.w1_hi = _mm_setr_pd(px[2].w.w1, px[3].w.w1);
  q.w2_lo = _mm_setr_pd(px[0].w.w2, px[1].w.w2);
  q.w2_hi = _mm_setr_pd(px[2].w.w2, px[3].w.w2);
  return q;
}

template <bool kClim>
inline bool finish_four(const ParameterLimits &lim, const Gathered *px, const Quad &q, float *value,
                        float *diff, int16_t *flag) {
  const __m128 lo = _mm_set1_ps(lim.lo), hi = _mm_set1_ps(lim.hi);
  const Corners4 g1 = transpose(px[0].v1, px[1].v1, px[2].v1, px[3].v1);
  if (!in_range4(g1, lo, hi)) return false;
  Corners4 g2{};
  if (!kClim) {
    g2 = transpose(px[0].v2, px[1].v2, px[2].v2, px[3].v2);
    if (!in_range4(g2, lo, hi)) return false;
  }
  const __m128 xp = q.xp, yp = q.yp, dx = q.dx, dy = q.dy, dd = q.dd;
  const __m128 flat_x = q.flat_x, flat_y = q.flat_y, flat_xy = q.flat_xy;

  const __m128 s1 = bilinear4(g1.c, xp, yp, dx, dy, dd, flat_x, flat_y, flat_xy);
  alignas(16) float out1[4];
  _mm_store_ps(out1, s1);
  if (kClim) {
    for (int l = 0; l < 4; ++l) {
      value[l] = out1[l];
      diff[l] = 0.0f;
      flag[l] = 0;
    }
    return true;
  }
  const __m128 s2 = bilinear4(g2.c, xp, yp, dx, dy, dd, flat_x, flat_y, flat_xy);

  // The time blend: validity of both spatial values, the weighted sum in
  // double precision, the absolute difference in single precision.
  const __m128 ok1 = _mm_and_ps(_mm_cmple_ps(lo, s1), _mm_cmple_ps(s1, hi));
  const __m128 ok2 = _mm_and_ps(_mm_cmple_ps(lo, s2), _mm_cmple_ps(s2, hi));
  const __m128d w1_lo = q.w1_lo, w1_hi = q.w1_hi, w2_lo = q.w2_lo, w2_hi = q.w2_hi;
  const __m128d lo_sum =
      _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(s1), w1_lo), _mm_mul_pd(_mm_cvtps_pd(s2), w2_lo));
  const __m128d hi_sum = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(s1, s1)), w1_hi),
                                    _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(s2, s2)), w2_hi));
  const __m128 blend = _mm_movelh_ps(_mm_cvtpd_ps(lo_sum), _mm_cvtpd_ps(hi_sum));
  const __m128 both = _mm_and_ps(ok1, ok2);
  const __m128 out =
      select_ps(both, blend, select_ps(ok1, s1, select_ps(ok2, s2, _mm_set1_ps(lim.dflt))));
  const __m128 dif = _mm_and_ps(both, abs_ps(_mm_sub_ps(s1, s2)));
  alignas(16) float o[4], d[4];
  _mm_store_ps(o, out);
  _mm_store_ps(d, dif);
  for (int l = 0; l < 4; ++l) {
    if (px[l].space_only) {
      value[l] = out1[l];
      diff[l] = 0.0f;
    } else {
      value[l] = o[l];
      diff[l] = d[l];
    }
    flag[l] = 0;
  }
  return true;
}
#endif

// Whether any of n pixels lies at an impossible position.
inline bool any_impossible_position(const float *lat, const float *lon, size_t n, float lon_bound) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 pole = _mm_set1_ps(90.0f), bound = _mm_set1_ps(lon_bound);
  __m128 ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (; i + 4 <= n; i += 4) {
    ok = _mm_and_ps(ok, _mm_cmple_ps(abs_ps(_mm_loadu_ps(lat + i)), pole));
    ok = _mm_and_ps(ok, _mm_cmplt_ps(abs_ps(_mm_loadu_ps(lon + i)), bound));
  }
  if (_mm_movemask_ps(ok) != 0xF) return true;
#endif
  for (; i < n; ++i) {
    if (is_impossible_position(lat[i], lon[i], lon_bound)) return true;
  }
  return false;
}

// The corners and the arithmetic of one field for a batch of located pixels
// px[0..count) that are pixels first.. of the request.  kField16 as for
// load_corners.
template <bool kField16, bool kClim>
void finish_batch(const FieldRequest &f, Gathered *px, [[maybe_unused]] const void *quads,
                  size_t first, size_t count, const float *pix_lat, const float *pix_lon,
                  float lon_bound, bool impossible) {
  for (size_t l = 0; l < count; ++l) load_corners<kField16, kClim>(f, &px[l]);
  size_t l = 0;
#if defined(__SSE2__)
  const bool packed = pixel_path() != PixelPath::scalar;
  for (; packed && l + 4 <= count; l += 4) {
    const size_t p = first + l;
    const Quad &q = static_cast<const Quad *>(quads)[l / 4];
    if (finish_four<kClim>(f.limits, &px[l], q, &f.value[p], &f.diff[p], &f.flag[p])) continue;
    for (size_t m = 0; m < 4; ++m)
      finish_pixel(f.limits, px[l + m], &f.value[p + m], &f.diff[p + m], &f.flag[p + m]);
  }
#endif
  for (; l < count; ++l)
    finish_pixel(f.limits, px[l], &f.value[first + l], &f.diff[first + l], &f.flag[first + l]);
  // Pixels at impossible positions get the default value and flag 1.  A
  // longitude is finite exactly when its placed one is.
  if (!impossible) return;
  for (l = 0; l < count; ++l) {
    const size_t p = first + l;
    if (is_impossible_position(pix_lat[p], pix_lon[p], lon_bound))
      answer_default(f.limits, &f.value[p], &f.diff[p], &f.flag[p]);
  }
}

// Every field for a batch through the lane kernel, which locates each group
// of pixels once and gathers and computes every field from that location;
// the pixels it hands back go through the scalar steps, located once for
// all fields.  kOzone as for pixel_loop.
template <bool kOzone, bool kClim>
void lanes_batch(LaneKernel lanes, const Request &rq, std::span<const FieldRequest> fields,
                 const LaneRequest *lane_fields, LaneOutput *outs, size_t first, size_t count,
                 const float *pix_lat, const float *pix_lon, Gathered *px) {
  uint32_t which[64];
  for (size_t k = 0; k < fields.size(); ++k)
    outs[k] = {&fields[k].value[first], &fields[k].diff[first], &fields[k].flag[first]};
  const size_t left =
      lanes(lane_fields, outs, fields.size(), &pix_lat[first], &pix_lon[first], count, which);
  if (left == 0) return;
  for (size_t l = 0; l < left; ++l)
    locate_pixel<kOzone, kClim>(rq, pix_lat[first + which[l]], pix_lon[first + which[l]], &px[l]);
  for (const FieldRequest &f : fields) {
    for (size_t l = 0; l < left; ++l) {
      if (f.field16)
        load_corners<true, kClim>(f, &px[l]);
      else
        load_corners<false, kClim>(f, &px[l]);
    }
    for (size_t l = 0; l < left; ++l) {
      const size_t p = first + which[l];
      finish_pixel(f.limits, px[l], &f.value[p], &f.diff[p], &f.flag[p]);
    }
    // Pixels at impossible positions get the default value and flag 1 (the
    // kernel hands them all back).
    for (size_t l = 0; l < left; ++l) {
      const size_t p = first + which[l];
      if (is_impossible_position(pix_lat[p], pix_lon[p], rq.lon_bound))
        answer_default(f.limits, &f.value[p], &f.diff[p], &f.flag[p]);
    }
  }
}

// kOzone: the fields are ozone fields, which longitude-dependent maps locate
// differently at the wrap (any other field may share the location).
template <bool kOzone, bool kClim>
void pixel_loop(const Request &rq, std::span<const float> pix_lat, std::span<const float> pix_lon,
                std::span<const FieldRequest> fields, CellRecord *cell) {
  // Pixels go in batches: all of a batch are located once, then for each
  // field all their corners read, then all computed, four at a time where no
  // corner needs mending.
  // With a lane kernel, the kernel locates each group of eight once and
  // does the rest for every field, handing back the pixels that need the
  // scalar steps.
  constexpr size_t kBatch = 64;
  const size_t npix = pix_lat.size();
  Gathered px[kBatch];
  const LaneKernel lanes = rq.lanes_ok ? lane_kernel() : nullptr;
  if (lanes != nullptr) {
    constexpr size_t kFew = 8;
    LaneRequest few[kFew];
    LaneOutput few_outs[kFew];
    std::vector<LaneRequest> many;
    std::vector<LaneOutput> many_outs;
    LaneRequest *lane_fields = few;
    LaneOutput *outs = few_outs;
    if (fields.size() > kFew) {
      many.resize(fields.size());
      many_outs.resize(fields.size());
      lane_fields = many.data();
      outs = many_outs.data();
    }
    for (size_t k = 0; k < fields.size(); ++k) lane_fields[k] = fields[k].lanes;
    for (size_t first = 0; first < npix; first += kBatch) {
      const size_t count = npix - first < kBatch ? npix - first : kBatch;
      lanes_batch<kOzone, kClim>(lanes, rq, fields, lane_fields, outs, first, count, pix_lat.data(),
                                 pix_lon.data(), px);
    }
  }
  for (size_t first = 0; lanes == nullptr && first < npix; first += kBatch) {
    const size_t count = npix - first < kBatch ? npix - first : kBatch;
    for (size_t l = 0; l < count; ++l)
      locate_pixel<kOzone, kClim>(rq, pix_lat[first + l], pix_lon[first + l], &px[l]);
    const bool impossible =
        any_impossible_position(&pix_lat[first], &pix_lon[first], count, rq.lon_bound);
#if defined(__SSE2__)
    Quad quads[kBatch / 4];
    for (size_t l = 0; l + 4 <= count; l += 4) quads[l / 4] = quad_of(&px[l]);
#else
    const void *quads = nullptr;
#endif
    for (const FieldRequest &f : fields) {
      if (f.field16)
        finish_batch<true, kClim>(f, px, quads, first, count, pix_lat.data(), pix_lon.data(),
                                  rq.lon_bound, impossible);
      else
        finish_batch<false, kClim>(f, px, quads, first, count, pix_lat.data(), pix_lon.data(),
                                   rq.lon_bound, impossible);
    }
  }
  // The caller's cell record ends up holding the last pixel's cell.
  Gathered last_pixel;
  locate_pixel<kOzone, kClim>(rq, pix_lat[npix - 1], pix_lon[npix - 1], &last_pixel);
  const float *last = last_pixel.cell;
  cell->lat[0] = cell->lat[3] = last[0];
  cell->lat[1] = cell->lat[2] = last[1];
  cell->lon[0] = cell->lon[1] = last[2];
  cell->lon[2] = cell->lon[3] = last[3];
}

// What the lane kernels need of the request.  Lanes at impossible positions
// (a latitude beyond a pole, NaN or infinite coordinates, a longitude too
// coarse for the columns) and at longitudes that no whole turn within two
// brings into the grid's span go to the scalar steps, which answer them by
// the edge rules.
LaneRequest lane_request(const Request &rq, const FieldRequest &f, int32_t nlat, bool clim) {
  LaneRequest l;
  l.lat = rq.lat;
  l.lon = rq.lon;
  l.nlat = nlat;
  l.nlon = rq.nlon;
  l.lat_origin = rq.rows.origin;
  l.lat_per_step = rq.rows.per_step;
  l.lon_origin = rq.cols.origin;
  l.lon_per_step = rq.cols.per_step;
  l.global = rq.global;
  l.daily_maps = rq.toms;
  l.ozone = f.ozone;
  l.field16 = f.field16;
  l.climatology = clim;
  l.lat_lo = -90.0f;
  l.lat_hi = 90.0f;
  l.lon_bound = rq.lon_bound;
  for (int k = 0; k < 3; ++k) {
    l.lon_lo[k] = rq.placement.lo[k];
    l.lon_hi[k] = rq.placement.hi[k];
  }
  l.lon_intervals = rq.placement.count;
  l.field1 = f.field1;
  l.field2 = f.field2;
  l.qc1 = f.qc1;
  l.qc2 = f.qc2;
  l.dflt = f.limits.dflt;
  l.lo = f.limits.lo;
  l.hi = f.limits.hi;
  l.fill = f.limits.lo - 1.0f;
  l.fixed_offsets = rq.fixed_offsets;
  l.fixed_space_only = rq.fixed_space_only;
  l.fixed_w1 = rq.fixed_weights.w1;
  l.fixed_w2 = rq.fixed_weights.w2;
  l.dt1_0 = rq.dt1_0;
  l.dt1_1 = rq.dt1_1;
  l.dt2_0 = rq.dt2_0;
  l.dt2_1 = rq.dt2_1;
  return l;
}

}  // namespace

namespace metoz::interp {

void interpolate_fields(const PixelLoopSetting &setting, std::span<const float> lat,
                        std::span<const float> lon, std::span<const float> pix_lat,
                        std::span<const float> pix_lon, std::span<const FieldView> fields,
                        CellRecord *cell) {
  const size_t npix = pix_lat.size();
  if (npix == 0) return;
  if (lat.empty() || lon.empty()) {
    // No grid to interpolate from: every pixel gets the parameter's default
    // value, flagged as having no valid corner.
    for (const FieldView &f : fields) {
      const ParameterLimits limits = parameter_limits(f.parm_flag);
      for (size_t p = 0; p < npix; ++p)
        answer_default(limits, &f.out.value[p], &f.out.diff[p], &f.out.flag[p]);
    }
    return;
  }
  const int32_t nlat = static_cast<int32_t>(lat.size());
  const int32_t nlon = static_cast<int32_t>(lon.size());

  Request rq;
  rq.lat = lat.data();
  rq.lon = lon.data();
  rq.nlon = nlon;
  rq.rows = make_axis(rq.lat, nlat, true);
  rq.cols = make_axis(rq.lon, nlon, false);
  rq.global = is_global_grid(rq.lon, nlon);
  rq.toms = setting.daily_maps;
  rq.placement = longitude_placement(rq.lon, nlon, rq.global, rq.toms);
  rq.lon_bound = longitude_bound(rq.lon, nlon);
  rq.dt1_0 = setting.dt1_0;
  rq.dt1_1 = setting.dt1_1;
  rq.dt2_0 = setting.dt2_0;
  rq.dt2_1 = setting.dt2_1;
  // With no change per degree the offset at a finite longitude is the offset
  // at longitude 0 (up to the sign of a zero, which neither the weights nor
  // the test for zero offsets see).
  rq.fixed_offsets = rq.dt1_1 == 0.0 && rq.dt2_1 == 0.0;
  rq.fixed_space_only = rq.dt1_0 == 0.0 && rq.dt2_0 == 0.0;
  rq.fixed_weights = time_weights(rq.dt1_0, rq.dt2_0);

  // On longitude-dependent maps ozone fields are located apart from the
  // others; elsewhere every field shares one location.  The others go first.
  constexpr size_t kFewFields = 8;
  FieldRequest few[kFewFields];
  std::vector<FieldRequest> many;
  FieldRequest *requests = few;
  if (fields.size() > kFewFields) {
    many.resize(fields.size());
    requests = many.data();
  }
  const auto apart = [&](const FieldView &f) { return rq.toms && f.parm_flag == METOZ_OZONE; };
  size_t filled = 0, others = 0;
  for (const bool pass_apart : {false, true}) {
    for (const FieldView &f : fields) {
      if (apart(f) != pass_apart) continue;
      requests[filled++] = {parameter_limits(f.parm_flag),
                            f.parm_flag == METOZ_OZONE,
                            f.parm_flag == METOZ_OZONE && !f.float_ozone,
                            f.qc1,
                            f.qc2,
                            f.field1,
                            f.field2,
                            f.out.value.data(),
                            f.out.diff.data(),
                            f.out.flag.data(),
                            LaneRequest{}};
    }
    if (!pass_apart) others = filled;
  }
  rq.lanes_ok = rq.rows.direct && rq.cols.direct;
  if (rq.lanes_ok) {
    for (size_t k = 0; k < filled; ++k)
      requests[k].lanes = lane_request(rq, requests[k], nlat, setting.climatology);
  }
  const std::span<const FieldRequest> shared(requests, others);
  const std::span<const FieldRequest> maps(requests + others, fields.size() - others);
  const bool clim = setting.climatology;
  if (!shared.empty()) {
    if (clim)
      pixel_loop<false, true>(rq, pix_lat, pix_lon, shared, cell);
    else
      pixel_loop<false, false>(rq, pix_lat, pix_lon, shared, cell);
  }
  if (!maps.empty()) {
    if (clim)
      pixel_loop<true, true>(rq, pix_lat, pix_lon, maps, cell);
    else
      pixel_loop<true, false>(rq, pix_lat, pix_lon, maps, cell);
  }
}

void interpolate_pixels(const PixelLoopSetting &setting, const GridView &grid,
                        std::span<const float> pix_lat, std::span<const float> pix_lon,
                        const PixelOutputs &out, CellRecord *cell) {
  const FieldView field{setting.parm_flag, grid.field1, grid.field2, grid.qc1, grid.qc2, out};
  interpolate_fields(setting, grid.lat, grid.lon, pix_lat, pix_lon, {&field, 1}, cell);
}

void extract_data_pts(int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat,
                      const float *pix_lon, const float *lat_buf, double dt1_0, double dt1_1,
                      double dt2_0, double dt2_1, const float *lon_buf, const int32_t *dims,
                      const unsigned char *qc1, const unsigned char *qc2, const void *parm_buf1,
                      const void *parm_buf2, int32_t toms_flag, float *cell_lat, float *cell_lon,
                      int16_t *flag_out, float *value_out, float *diff_out) {
  if (npix <= 0) return;
  const size_t n = static_cast<size_t>(npix);
  const size_t nlat = dims[0] > 0 ? static_cast<size_t>(dims[0]) : 0;
  const size_t nlon = dims[1] > 0 ? static_cast<size_t>(dims[1]) : 0;
  PixelLoopSetting setting;
  setting.parm_flag = parm_flag;
  setting.climatology = clim_flag == 1;
  setting.daily_maps = toms_flag == 0;
  setting.dt1_0 = dt1_0;
  setting.dt1_1 = dt1_1;
  setting.dt2_0 = dt2_0;
  setting.dt2_1 = dt2_1;
  GridView grid;
  if (nlat > 0 && nlon > 0) {
    grid.lat = {lat_buf, nlat};
    grid.lon = {lon_buf, nlon};
  }
  grid.field1 = parm_buf1;
  grid.field2 = parm_buf2;
  grid.qc1 = qc1;
  grid.qc2 = qc2;
  CellRecord cell;
  interpolate_pixels(setting, grid, {pix_lat, n}, {pix_lon, n},
                     PixelOutputs{{flag_out, n}, {value_out, n}, {diff_out, n}}, &cell);
  if (grid.lat.empty()) return;  // no grid: the record was not written
  std::memcpy(cell_lat, cell.lat, sizeof cell.lat);
  std::memcpy(cell_lon, cell.lon, sizeof cell.lon);
}

}  // namespace metoz::interp
