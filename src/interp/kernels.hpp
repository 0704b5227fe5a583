// The numerical steps of one pixel, inline so that the pixel loop and the
// exported by-address routines share one definition of every operation.
// All arithmetic is single precision unless stated otherwise.
#pragma once

#include <cmath>
#include <cstdint>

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

// Four corner values (corner order 1..4 at indices 0..3) to the point, with
// out-of-range corners mended from their good neighbours.  Returns the flag:
// 1 when all four corners were out of range (the result is then dflt).
inline int32_t space_interpolate(const CellGeometry &geo, const float *val, float lo, float hi,
                                 float dflt, float *out) {
  float g0 = val[0], g1 = val[1], g2 = val[2], g3 = val[3];
  // Bad corners as a bit mask: bit i for corner i + 1.  A NaN fails both
  // comparisons and so counts as good.
  const unsigned bad = (g0 < lo || g0 > hi ? 1u : 0u) | (g1 < lo || g1 > hi ? 2u : 0u) |
                       (g2 < lo || g2 > hi ? 4u : 0u) | (g3 < lo || g3 > hi ? 8u : 0u);
  switch (bad) {
    case 0: break;
    // One bad corner: the mean of its two neighbours.
    case 1: g0 = (g1 + g3) * 0.5f; break;
    case 2: g1 = (g0 + g2) * 0.5f; break;
    case 4: g2 = (g1 + g3) * 0.5f; break;
    case 8: g3 = (g0 + g2) * 0.5f; break;
    // Two bad corners: each from a good neighbour.
    case 3: g0 = g3; g1 = g2; break;    // code 11
    case 5: g0 = g3; g2 = g1; break;    // code 101
    case 9: g0 = g1; g3 = g2; break;    // code 1001
    case 6: g1 = g0; g2 = g3; break;    // code 110
    case 10: g1 = g2; g3 = g0; break;   // code 1010
    case 12: g2 = g1; g3 = g0; break;   // code 1100
    // Three bad corners: the good one is the result.
    case 7: *out = g3; return 0;        // code 111
    case 14: *out = g0; return 0;       // code 1110
    case 13: *out = g1; return 0;       // code 1101
    case 11: *out = g2; return 0;       // code 1011
    default: *out = dflt; return 1;     // all four bad
  }
  const float a1 = g0;
  const float a2 = std::fabs(geo.dx) <= kTinyExtent ? 0.0f : (g3 - a1) / geo.dx;
  const float a3 = std::fabs(geo.dy) <= kTinyExtent ? 0.0f : (g1 - a1) / geo.dy;
  const float a4 = std::fabs(geo.dd) <= kTinyExtent ? 0.0f : (((a1 - g1) + g2) - g3) / geo.dd;
  *out = ((geo.xp * a4 + a3) * geo.yp) + (geo.xp * a2 + a1);
  return 0;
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

inline ParameterLimits parameter_limits(int16_t parm_flag) {
  switch (static_cast<uint16_t>(parm_flag)) {
    case 0: return {6.0f, -40.0f, 40.0f, -41.0f};
    case 1: return {6.0f, -40.0f, 40.0f, -41.0f};
    case 2: return {1013.0f, 850.0f, 1084.0f, 849.0f};
    case 3: return {50.0f, 0.0f, 200.0f, -1.0f};
    case 4: return {360.0f, 80.0f, 600.0f, 79.0f};
    case 5: return {80.0f, 0.0f, 100.0f, -1.0f};
    default: return {0.0f, -98.0f, 9999.99f, -99.0f};
  }
}

}  // namespace metoz::interp
