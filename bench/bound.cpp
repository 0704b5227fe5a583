/*
 * Interpolates a line of pixels on a regular latitude/longitude grid, in a short bilinear form and
 * in a coefficient form, each for one grid or for two blended in time. regular_grid comes first:
 * it derives the origin, the inverse steps and the wrap flag that the other functions rely on. The
 * public functions choose a template instance by that flag, locate turns each pixel into a cell,
 * and bilinear or coefficients evaluates it. Pixels are not checked against the grid's range, so
 * callers must pass points that lie on it.
 */
#include "bound.hpp"

#include <cmath>

namespace bench {
namespace {

// fy grows southward from row0 and fx eastward from i0, both 0 to 1 inside the cell. row0 is
// already multiplied by nlon, so adding a column gives the array index.
struct Cell {
  int32_t row0, i0, i1;  // index of the north-west corner's row start; the two columns
  float fy, fx;
};

template <bool Wrap>
inline Cell locate(const RegularGrid &g, float lat, float lon) {
  Cell c;
  const float y = (g.lat_north - lat) * g.inv_dlat;
  int32_t j = static_cast<int32_t>(y);  // y >= 0 on the grid's latitudes
  // On the last latitude the row below would not exist, so the cell above is used with fy = 1:
  // with 181 rows, y = 180 gives j = 179.
  if (j > g.nlat - 2) j = g.nlat - 2;
  c.fy = y - static_cast<float>(j);
  c.row0 = j * g.nlon;
  const float x = (lon - g.lon_west) * g.inv_dlon;
  int32_t i = static_cast<int32_t>(x + 1.0f) - 1;  // floor, for x > -1
  if constexpr (Wrap) {
    // Taken before the index is folded, so it stays the fraction within the cell. With 360
    // columns, x = -0.25 gives i = -1 and fx = 0.75, then columns 359 and 0. One fold is enough
    // only while i is below twice nlon.
    c.fx = x - static_cast<float>(i);
    if (i < 0) i += g.nlon;
    if (i >= g.nlon) i -= g.nlon;
    c.i0 = i;
    c.i1 = i + 1 == g.nlon ? 0 : i + 1;
  } else {
    // Clamped before fx is taken, the reverse of the wrapping case: with 1441 columns, x = 1440
    // gives i = 1439 and fx = 1, so column 1441 is never read.
    if (i < 0) i = 0;
    if (i > g.nlon - 2) i = g.nlon - 2;
    c.fx = x - static_cast<float>(i);
    c.i0 = i;
    c.i1 = i + 1;
  }
  return c;
}

// Interpolates along longitude on both rows, then between the rows. North corners 10 and 20, south
// corners 30 and 40, with fx = 0.5 and fy = 0.25 give 15 and 35, then 20.
template <typename T>
inline float bilinear(const T *f, const Cell &c, int32_t nlon) {
  const T *r0 = f + c.row0;
  const T *r1 = r0 + nlon;
  const float a0 = static_cast<float>(r0[c.i0]), a1 = static_cast<float>(r0[c.i1]);
  const float b0 = static_cast<float>(r1[c.i0]), b1 = static_cast<float>(r1[c.i1]);
  const float a = a0 + c.fx * (a1 - a0);
  const float b = b0 + c.fx * (b1 - b0);
  return a + c.fy * (b - a);
}

// The grid is copied into a local so that the stores to out and diff, which
// the compiler cannot tell apart from it, do not make it reload the grid.
// The cell's bilinear form as the library evaluates it: corner 1 is the
// north-east corner, 3 the south-west one; longitudes differences folded.
inline float fold(float v) {
  // Only the size is folded and the sign is kept: 359 becomes 1, -359 becomes -1.
  if (std::fabs(v) > 180.0f) return std::copysign(std::fabs(360.0f - std::fabs(v)), v);
  return v;
}

// Expands the cell around its north-east corner g1 as g1 + a2*xp + a3*yp + a4*xp*yp. On the north
// edge with g4 = 10, g1 = 20, dx = -1 and xp = -0.5, a2 is 10 and the result 15. The grouping of
// the sums matters: another order can round differently and lose the identical bits.
template <typename T>
inline float coefficients(const RegularGrid &g, const T *f, const Cell &c, float lat, float lon) {
  const int32_t j = c.row0 / g.nlon;
  const T *r0 = f + c.row0;
  const T *r1 = r0 + g.nlon;
  const float g1 = static_cast<float>(r0[c.i1]), g2 = static_cast<float>(r1[c.i1]);
  const float g3 = static_cast<float>(r1[c.i0]), g4 = static_cast<float>(r0[c.i0]);
  const float xp = fold(lon - g.lon_nodes[c.i1]);
  const float yp = lat - g.lat_nodes[j];
  const float dx = fold(g.lon_nodes[c.i0] - g.lon_nodes[c.i1]);
  const float dy = g.lat_nodes[j + 1] - g.lat_nodes[j];
  const float dd = dy * dx;
  // A step of practically zero drops its term instead of dividing by it.
  const float a2 = std::fabs(dx) <= 1.0e-9f ? 0.0f : (g4 - g1) / dx;
  const float a3 = std::fabs(dy) <= 1.0e-9f ? 0.0f : (g2 - g1) / dy;
  const float a4 = std::fabs(dd) <= 1.0e-9f ? 0.0f : (((g1 - g2) + g3) - g4) / dd;
  return ((xp * a4 + a3) * yp) + (xp * a2 + g1);
}

// __restrict promises that out and diff overlap neither the inputs nor each other.
template <bool Wrap, typename T>
void exact_st(const RegularGrid &grid, const T *__restrict f1, const T *__restrict f2, int n,
              const float *__restrict lat, const float *__restrict lon, double dt1_0, double dt1_1,
              double dt2_0, double dt2_1, float *__restrict out, float *__restrict diff) {
  const RegularGrid g = grid;
  for (int p = 0; p < n; ++p) {
    const Cell c = locate<Wrap>(g, lat[p], lon[p]);
    const float v1 = coefficients(g, f1, c, lat[p], lon[p]);
    const float v2 = coefficients(g, f2, c, lat[p], lon[p]);
    const double l = lon[p];
    const double a1 = std::fabs(dt1_0 + l * dt1_1), a2 = std::fabs(dt2_0 + l * dt2_1);
    // Each grid is weighted by the other's time distance, so the nearer one counts more: distances
    // 6 and 18 give 0.75 and 0.25. Both distances zero would give NaN.
    const double w1 = a2 / (a1 + a2), w2 = a1 / (a1 + a2);
    out[p] = static_cast<float>(static_cast<double>(v1) * w1 + static_cast<double>(v2) * w2);
    diff[p] = std::fabs(v1 - v2);
  }
}

template <bool Wrap, typename T>
void exact_s(const RegularGrid &grid, const T *__restrict f, int n, const float *__restrict lat,
             const float *__restrict lon, float *__restrict out) {
  const RegularGrid g = grid;
  for (int p = 0; p < n; ++p)
    out[p] = coefficients(g, f, locate<Wrap>(g, lat[p], lon[p]), lat[p], lon[p]);
}

template <bool Wrap, typename T>
void space_time(const RegularGrid &grid, const T *__restrict f1, const T *__restrict f2, int n,
                const float *__restrict lat, const float *__restrict lon, double dt1_0,
                double dt1_1, double dt2_0, double dt2_1, float *__restrict out,
                float *__restrict diff) {
  const RegularGrid g = grid;
  // With both slopes zero the longitude drops out of the offsets, which saves the divisions per
  // pixel.
  if (dt1_1 == 0.0 && dt2_1 == 0.0) {
    // Offsets the same for every pixel: one pair of weights for the line.
    const double a1 = std::fabs(dt1_0), a2 = std::fabs(dt2_0);
    const float w1 = static_cast<float>(a2 / (a1 + a2)), w2 = static_cast<float>(a1 / (a1 + a2));
    for (int p = 0; p < n; ++p) {
      const Cell c = locate<Wrap>(g, lat[p], lon[p]);
      const float v1 = bilinear(f1, c, g.nlon), v2 = bilinear(f2, c, g.nlon);
      out[p] = v1 * w1 + v2 * w2;
      diff[p] = std::fabs(v1 - v2);
    }
    return;
  }
  for (int p = 0; p < n; ++p) {
    const Cell c = locate<Wrap>(g, lat[p], lon[p]);
    const float v1 = bilinear(f1, c, g.nlon), v2 = bilinear(f2, c, g.nlon);
    const double l = lon[p];
    const double a1 = std::fabs(dt1_0 + l * dt1_1), a2 = std::fabs(dt2_0 + l * dt2_1);
    const float w1 = static_cast<float>(a2 / (a1 + a2));
    // The weights add up to 1, so one division is enough: v1 = 10, v2 = 20 and w1 = 0.75 give
    // 12.5.
    out[p] = v2 + w1 * (v1 - v2);
    diff[p] = std::fabs(v1 - v2);
  }
}

template <bool Wrap, typename T>
void space(const RegularGrid &grid, const T *__restrict f, int n, const float *__restrict lat,
           const float *__restrict lon, float *__restrict out) {
  const RegularGrid g = grid;
  for (int p = 0; p < n; ++p) out[p] = bilinear(f, locate<Wrap>(g, lat[p], lon[p]), g.nlon);
}

template <typename T>
void space_time_any(const RegularGrid &g, const T *f1, const T *f2, int n, const float *lat,
                    const float *lon, double dt1_0, double dt1_1, double dt2_0, double dt2_1,
                    float *out, float *diff) {
  // Tested once per call, so that the pixel loop carries no branch on wrap.
  if (g.wrap) {
    space_time<true>(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
  } else {
    space_time<false>(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
  }
}

template <typename T>
void space_any(const RegularGrid &g, const T *f, int n, const float *lat, const float *lon,
               float *out) {
  if (g.wrap) {
    space<true>(g, f, n, lat, lon, out);
  } else {
    space<false>(g, f, n, lat, lon, out);
  }
}

}  // namespace

void exact_space_time(const RegularGrid &g, const float *f1, const float *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff) {
  if (g.wrap) {
    exact_st<true>(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
  } else {
    exact_st<false>(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
  }
}

// int16 grids take the same path; their corners are converted to float one by one, without any
// scaling.
void exact_space_time(const RegularGrid &g, const int16_t *f1, const int16_t *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff) {
  if (g.wrap) {
    exact_st<true>(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
  } else {
    exact_st<false>(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
  }
}

void exact_space(const RegularGrid &g, const float *f, int n, const float *lat, const float *lon,
                 float *out) {
  if (g.wrap) {
    exact_s<true>(g, f, n, lat, lon, out);
  } else {
    exact_s<false>(g, f, n, lat, lon, out);
  }
}

void exact_space(const RegularGrid &g, const int16_t *f, int n, const float *lat, const float *lon,
                 float *out) {
  if (g.wrap) {
    exact_s<true>(g, f, n, lat, lon, out);
  } else {
    exact_s<false>(g, f, n, lat, lon, out);
  }
}

// Needs at least two latitudes, running north to south, and two longitudes. The first pair of each
// sets the step for the whole axis. The result keeps the lat and lon pointers, so both arrays must
// outlive it.
RegularGrid regular_grid(const float *lat, int32_t nlat, const float *lon, int32_t nlon) {
  RegularGrid g;
  g.lat_north = lat[0];
  g.inv_dlat = 1.0f / (lat[0] - lat[1]);
  g.nlat = nlat;
  g.lon_west = lon[0];
  const float step = lon[1] - lon[0];
  g.inv_dlon = 1.0f / step;
  g.nlon = nlon;
  // True when the last column lies one step short of a full circle: from -180 in steps of 1, that
  // is 179. A grid ending at 180 repeats its first meridian and does not wrap. The comparison is
  // exact, to the bit.
  g.wrap = (lon[0] + 360.0f) - step == lon[nlon - 1];
  g.lat_nodes = lat;
  g.lon_nodes = lon;
  return g;
}

void bound_space_time(const RegularGrid &g, const float *f1, const float *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff) {
  space_time_any(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
}

void bound_space_time(const RegularGrid &g, const int16_t *f1, const int16_t *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff) {
  space_time_any(g, f1, f2, n, lat, lon, dt1_0, dt1_1, dt2_0, dt2_1, out, diff);
}

void bound_space(const RegularGrid &g, const float *f, int n, const float *lat, const float *lon,
                 float *out) {
  space_any(g, f, n, lat, lon, out);
}

void bound_space(const RegularGrid &g, const int16_t *f, int n, const float *lat, const float *lon,
                 float *out) {
  space_any(g, f, n, lat, lon, out);
}

bool plain_cell(const RegularGrid &g, const unsigned char *qc1, const unsigned char *qc2, float lat,
                float lon) {
  // The wrapping form is used for every grid, because it shows the edge as i1 = 0 where the
  // clamped form would hide it.
  const Cell c = locate<true>(g, lat, lon);
  if (c.i1 != c.i0 + 1) return false;  // across the grid's edge column
  const int32_t at[4] = {c.row0 + c.i0, c.row0 + c.i1, c.row0 + g.nlon + c.i0,
                         c.row0 + g.nlon + c.i1};
  for (int32_t k : at) {
    // A null array is skipped, so a grid without QC is judged by the edge test alone.
    if (qc1 != nullptr && qc1[k] == 20) return false;
    if (qc2 != nullptr && qc2[k] == 20) return false;
  }
  return true;
}

}  // namespace bench
