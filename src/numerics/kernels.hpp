// The numerical steps of one pixel, inline so that the pixel loop and the
// exported by-address routines share one definition of every operation.
// All arithmetic is single precision unless stated otherwise.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/parameter.hpp"

#if defined(__SSE2__)
#  include <immintrin.h>
#endif

namespace metoz::interp {

// A coefficient is taken as 0 when its divisor is at or below this magnitude.
inline constexpr float kTinyExtent = 1.0e-9f;

// A longitude difference beyond half a turn is taken the short way round,
// keeping its sign: 350 becomes +10 and -350 becomes -10.
inline float fold_longitude(float v) {
  if (std::fabs(v) > 180.0f) return std::copysign(std::fabs(360.0f - std::fabs(v)), v);
  return v;
}

// Offsets of the point from corner 1 and extents of the cell to corner 3.
struct CellGeometry {
  float xp, yp, dx, dy, dd;
};

inline CellGeometry cell_geometry(float lat, float lon, const float *cell_lat,
                                  const float *cell_lon) {
  CellGeometry g;
  g.xp = fold_longitude(lon - cell_lon[0]);
  g.yp = lat - cell_lat[0];
  g.dx = fold_longitude(cell_lon[2] - cell_lon[0]);
  g.dy = cell_lat[2] - cell_lat[0];
  g.dd = g.dy * g.dx;
  return g;
}

// The corners of one set after mending out-of-range values from their good
// neighbours.  When `done` is set, `out` and `flag` are the set's result
// (three or four bad corners) and no bilinear form follows.
struct MendedSet {
  float g[4];
  bool done;
  float out;
  int32_t flag;
};

// A corner value that cannot be interpolated from: outside [lo, hi], or NaN.
inline bool is_bad_value(float v, float lo, float hi) { return v < lo || v > hi || v != v; }

inline MendedSet mend_corners(const float *val, float lo, float hi, float dflt) {
  MendedSet m{{val[0], val[1], val[2], val[3]}, false, 0.0f, 0};
  float &g0 = m.g[0], &g1 = m.g[1], &g2 = m.g[2], &g3 = m.g[3];
  // Bad corners as a bit mask: bit i for corner i + 1.  A NaN value is bad
  // like any value outside the range, and is mended the same way.
  const unsigned bad = (is_bad_value(g0, lo, hi) ? 1u : 0u) | (is_bad_value(g1, lo, hi) ? 2u : 0u) |
                       (is_bad_value(g2, lo, hi) ? 4u : 0u) | (is_bad_value(g3, lo, hi) ? 8u : 0u);
  switch (bad) {
    case 0:
      break;
    // One bad corner: the mean of its two neighbours.
    case 1:
      g0 = (g1 + g3) * 0.5f;
      break;
    case 2:
      g1 = (g0 + g2) * 0.5f;
      break;
    case 4:
      g2 = (g1 + g3) * 0.5f;
      break;
    case 8:
      g3 = (g0 + g2) * 0.5f;
      break;
    // Two bad corners: each from a good neighbour.
    case 3:
      g0 = g3;
      g1 = g2;
      break;  // code 11
    case 5:
      g0 = g3;
      g2 = g1;
      break;  // code 101
    case 9:
      g0 = g1;
      g3 = g2;
      break;  // code 1001
    case 6:
      g1 = g0;
      g2 = g3;
      break;  // code 110
    case 10:
      g1 = g2;
      g3 = g0;
      break;  // code 1010
    case 12:
      g2 = g1;
      g3 = g0;
      break;  // code 1100
    // Three bad corners: the good one is the result.
    case 7:
      m.done = true;
      m.out = g3;
      break;  // code 111
    case 14:
      m.done = true;
      m.out = g0;
      break;  // code 1110
    case 13:
      m.done = true;
      m.out = g1;
      break;  // code 1101
    case 11:
      m.done = true;
      m.out = g2;
      break;  // code 1011
    default:
      m.done = true;
      m.out = dflt;
      m.flag = 1;
      break;  // all four bad
  }
  return m;
}

// Numerators of the coefficients of longitude, latitude and their product,
// whose divisors are dx, dy and dd.
struct Numerators {
  float x, y, xy;
};

inline Numerators coefficient_numerators(const float *g) {
  return {g[3] - g[0], g[1] - g[0], ((g[0] - g[1]) + g[2]) - g[3]};
}

inline float bilinear_form(const CellGeometry &geo, float a1, float a2, float a3, float a4) {
  return ((geo.xp * a4 + a3) * geo.yp) + (geo.xp * a2 + a1);
}

// Four corner values (corner order 1..4 at indices 0..3) to the point, with
// out-of-range corners mended.  Returns the flag: 1 when all four corners were
// out of range (the result is then dflt).
inline int32_t space_interpolate(const CellGeometry &geo, const float *val, float lo, float hi,
                                 float dflt, float *out) {
  const MendedSet m = mend_corners(val, lo, hi, dflt);
  if (m.done) {
    *out = m.out;
    return m.flag;
  }
  const Numerators n = coefficient_numerators(m.g);
  const float a2 = std::fabs(geo.dx) <= kTinyExtent ? 0.0f : n.x / geo.dx;
  const float a3 = std::fabs(geo.dy) <= kTinyExtent ? 0.0f : n.y / geo.dy;
  const float a4 = std::fabs(geo.dd) <= kTinyExtent ? 0.0f : n.xy / geo.dd;
  *out = bilinear_form(geo, m.g[0], a2, a3, a4);
  return 0;
}

// The same for the two sets of one cell (the two analysis times).  Their six
// divisions go through two packed divisions; each lane is rounded exactly as
// a scalar division is, so every result keeps its bits.
inline void space_interpolate_two(const CellGeometry &geo, const float *val1, const float *val2,
                                  float lo, float hi, float dflt, float *out1, int32_t *bad1,
                                  float *out2, int32_t *bad2) {
  const MendedSet m1 = mend_corners(val1, lo, hi, dflt);
  const MendedSet m2 = mend_corners(val2, lo, hi, dflt);
  const Numerators n1 = coefficient_numerators(m1.g);
  const Numerators n2 = coefficient_numerators(m2.g);
#if defined(__SSE2__)
  alignas(16) float q[8];
  _mm_store_ps(q, _mm_div_ps(_mm_setr_ps(n1.x, n1.y, n1.xy, n2.x),
                             _mm_setr_ps(geo.dx, geo.dy, geo.dd, geo.dx)));
  _mm_store_ps(q + 4, _mm_div_ps(_mm_setr_ps(n2.y, n2.xy, 0.0f, 0.0f),
                                 _mm_setr_ps(geo.dy, geo.dd, 1.0f, 1.0f)));
#else
  const float q[6] = {n1.x / geo.dx, n1.y / geo.dy, n1.xy / geo.dd,
                      n2.x / geo.dx, n2.y / geo.dy, n2.xy / geo.dd};
#endif
  const bool flat_x = std::fabs(geo.dx) <= kTinyExtent;
  const bool flat_y = std::fabs(geo.dy) <= kTinyExtent;
  const bool flat_xy = std::fabs(geo.dd) <= kTinyExtent;
  if (m1.done) {
    *out1 = m1.out;
    *bad1 = m1.flag;
  } else {
    *out1 = bilinear_form(geo, m1.g[0], flat_x ? 0.0f : q[0], flat_y ? 0.0f : q[1],
                          flat_xy ? 0.0f : q[2]);
    *bad1 = 0;
  }
  if (m2.done) {
    *out2 = m2.out;
    *bad2 = m2.flag;
  } else {
    *out2 = bilinear_form(geo, m2.g[0], flat_x ? 0.0f : q[3], flat_y ? 0.0f : q[4],
                          flat_xy ? 0.0f : q[5]);
    *bad2 = 0;
  }
}

// Weights of the two times: the nearer time weighs more.
struct TimeWeights {
  double w1, w2;
};

inline TimeWeights time_weights(double t1, double t2) {
  const double a1 = std::fabs(t1);
  const double a2 = (t1 == 0.0 && t2 == 0.0) ? 1.0 : std::fabs(t2);
  TimeWeights w{a2 / (a1 + a2), a1 / (a1 + a2)};
  if (w.w1 >= 1.0) {
    w.w2 = 0.0;
  } else if (w.w2 >= 1.0) {
    w.w1 = 0.0;
  }
  return w;
}

// One element of the time blend.  Both bounds belong to the range; a NaN is
// not valid.
inline void time_blend(float x1, float x2, const TimeWeights &w, float lo, float hi, float dflt,
                       float *out, float *diff) {
  const bool ok1 = lo <= x1 && x1 <= hi;
  const bool ok2 = lo <= x2 && x2 <= hi;
  if (ok1 && ok2) {
    *diff = std::fabs(x1 - x2);
    *out = static_cast<float>(static_cast<double>(x1) * w.w1 + static_cast<double>(x2) * w.w2);
  } else if (ok1) {
    *out = x1;
    *diff = 0.0f;
  } else if (ok2) {
    *out = x2;
    *diff = 0.0f;
  } else {
    *out = dflt;
    *diff = 0.0f;
  }
}

// Per-parameter limits: default value, valid range and the fill value that
// stands in for a QC-bad corner (just below the range).
struct ParameterLimits {
  float dflt, lo, hi, fill;
};

inline ParameterLimits parameter_limits(Parameter parameter) {
  switch (static_cast<uint16_t>(parameter)) {
    case 0:
      return {6.0f, -40.0f, 40.0f, -41.0f};
    case 1:
      return {6.0f, -40.0f, 40.0f, -41.0f};
    case 2:
      return {1013.0f, 850.0f, 1084.0f, 849.0f};
    case 3:
      return {50.0f, 0.0f, 200.0f, -1.0f};
    case 4:
      return {360.0f, 80.0f, 600.0f, 79.0f};
    case 5:
      return {80.0f, 0.0f, 100.0f, -1.0f};
    default:
      return {0.0f, -98.0f, 9999.99f, -99.0f};
  }
}

}  // namespace metoz::interp
