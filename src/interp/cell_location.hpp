// Locating a pixel in the grid: the pair of rows and of columns of its cell.
#pragma once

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
                               bool toms) {
  if (nlon < 2) return {0, 0, false};
  const bool west = lon[0] > lambda;
  const bool east = lambda > lon[nlon - 1];
  if (west || east) {
    if (global || toms) return {nlon - 1, 0, true};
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

}  // namespace metoz::interp
