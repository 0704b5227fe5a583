// Locating a pixel in the grid: the pair of rows and of columns of its cell.
#pragma once

#include <cmath>
#include <cstdint>

namespace metoz::interp {

struct RowPair {
  int32_t ja, jb;
};

struct ColumnPair {
  int32_t ia, ib;
  bool wrapped;
};

// Rows of decreasing latitudes lat[0..nlat-1].  Inside the range: adjacent
// rows ja, ja + 1 with lat[ja] >= phi.  Outside: the first row for phi > 0,
// the last otherwise.  A single-row grid always gives (0, 0).
inline RowPair find_rows(const float *lat, int32_t nlat, float phi) {
  if (nlat < 2) return {0, 0};
  if (phi > lat[0] || lat[nlat - 1] > phi) {
    return phi > 0.0f ? RowPair{0, 0} : RowPair{nlat - 1, nlat - 1};
  }
  int32_t lo = 0, hi = nlat - 1;
  for (;;) {
    const int32_t mid = (lo + hi) / 2;
    if (phi > lat[mid]) {
      if (mid - 1 == lo) return {lo, mid};
      hi = mid;
    } else {
      if (hi - 1 == mid) return {mid, hi};
      lo = mid;
    }
  }
}

// Columns of increasing longitudes lon[0..nlon-1].  Inside: adjacent columns
// with lon[ia] <= lambda.  Outside a global grid, or with longitude-dependent
// ozone maps, the cell wraps round (last column, first column); otherwise the
// two nearest columns extrapolate.  A single-column grid always gives (0, 0).
inline ColumnPair find_columns(const float *lon, int32_t nlon, float lambda, bool global,
                               bool daily_maps) {
  if (nlon < 2) return {0, 0, false};
  const bool west = lon[0] > lambda;
  const bool east = lambda > lon[nlon - 1];
  if (west || east) {
    if (global || daily_maps) return {nlon - 1, 0, true};
    return west ? ColumnPair{0, 1, false} : ColumnPair{nlon - 1, nlon - 2, false};
  }
  int32_t lo = 0, hi = nlon - 1;
  for (;;) {
    const int32_t mid = (lo + hi) / 2;
    if (lon[mid] > lambda) {
      if (mid - 1 == lo) return {lo, mid, false};
      hi = mid;
    } else {
      if (hi - 1 == mid) return {mid, hi, false};
      lo = mid;
    }
  }
}

// A grid is global when one more step past its last column comes back to its
// first one, compared exactly in single precision.
inline bool is_global_grid(const float *lon, int32_t nlon) {
  if (nlon < 2) return false;
  const float step = lon[1] - lon[0];
  return (lon[0] + 360.0f) - step == lon[nlon - 1];
}

// ---- Longitudes a whole turn away ------------------------------------------
//
// The longitudes that the column search places in a cell that holds them, as
// up to three closed intervals of single-precision values; interval 0 holds
// the grid's own span lon[0]..lon[nlon - 1], and a longitude inside it is
// taken as it is without a further test.
//
// On a regional grid that is the span alone.  On a global grid it adds the
// wrap cell beyond either edge where the dateline shift and the fold of the
// cell geometry put the pixel between the cell's two columns:
//   - west of the first column, down to lon[nlon - 1] - 360, for a negative
//     longitude while the last column is positive (the shift then moves the
//     last column west of the first);
//   - east of the last column, up to lon[0] + 360, except for a longitude at
//     or east of 0 while the last column is negative (the shift would move
//     both columns).
// With daily ozone maps (longitude-dependent offsets) the wrap cell counts
// only within -180..180: the maps join at the dateline, and the edge column
// on the pixel's side and the pixel's offsets are those of its longitude
// there.
//
// Every longitude has a placed equivalent on a global grid whose last column
// lies at or east of 0 and, with daily maps, whose first column lies at or
// west of 0 (grids from -180 or from 0, and the daily maps); on other global
// grids a sliver of longitudes may have none, and those keep their answers.
// An axis whose ends are not finite or not in increasing order places nothing:
// no longitude is moved.  Interval 0 is finite in any case, so that a
// longitude inside it is finite.
struct LongitudePlacement {
  float lo[3], hi[3];
  int32_t count;  // 0: no longitude is moved
};

LongitudePlacement longitude_placement(const float *lon, int32_t nlon, bool global,
                                       bool daily_maps);

inline bool is_placed(const LongitudePlacement &p, float lambda) {
  for (int32_t k = 0; k < p.count; ++k) {
    if (lambda >= p.lo[k] && lambda <= p.hi[k]) return true;
  }
  return false;
}

// The longitude outside interval 0: itself when it is placed, not finite or
// has no placed equivalent; otherwise the first of r, r - 360, r + 360,
// r - 720, r + 720 that is placed, with r = fmod(lambda, 360) (exact).
float place_longitude_outside(const LongitudePlacement &p, float lambda);

// The longitude the pixel is answered at: for an ordinary longitude one range
// test.
inline float placed_longitude(const LongitudePlacement &p, float lambda) {
  if (lambda >= p.lo[0] && lambda <= p.hi[0]) return lambda;
  return place_longitude_outside(p, lambda);
}

// The magnitude from which a single-precision longitude is spaced more
// coarsely than `step` degrees, so that it cannot name one cell of a grid of
// that longitude step: the fill values of geolocation arrays (9.96921e36,
// -1e30) lie far beyond it, longitudes a few turns away far below.  Infinite
// for a step that is not a positive finite number (a single column).
float longitude_bound(float step);

// The longitude bound of an axis of increasing longitudes: that of its mean
// step.
float longitude_bound(const float *lon, int32_t nlon);

// A position that no grid can answer: a latitude that is NaN, infinite or
// beyond a pole, or a longitude that is NaN or at or beyond `lon_bound` in
// magnitude (see longitude_bound; infinite longitudes always are).
inline bool is_impossible_position(float phi, float lambda, float lon_bound) {
  return !(std::fabs(phi) <= 90.0f) || !(std::fabs(lambda) < lon_bound);
}

// ---- Coverage ---------------------------------------------------------------
//
// The positions a grid answers from its own nodes: the span of its nodes; on
// a global grid (is_global_grid, or columns spanning a whole turn) every
// longitude (the wrap cell included),
// and the cap up to a pole when the first (last) row lies within one
// latitude step of that pole.  A longitude outside the span of a regional
// grid is covered when a whole number of turns brings it inside
// (place_longitude_outside).
struct Coverage {
  float south, north;  // latitudes covered, closed
  bool every_longitude;
  bool everywhere;  // every possible position is covered
};

Coverage grid_coverage(const float *lat, int32_t nlat, const float *lon, int32_t nlon);

// Whether the grid covers a possible position; `span` is the placement of
// the grid's longitudes as a regional grid's (longitude_placement with
// global and daily_maps false).
inline bool covers(const Coverage &c, const LongitudePlacement &span, float phi, float lambda) {
  if (!(phi >= c.south && phi <= c.north)) return false;
  return c.every_longitude || is_placed(span, placed_longitude(span, lambda));
}

}  // namespace metoz::interp
