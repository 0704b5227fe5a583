/*
 * Interpolates gridded fields to a list of pixels, first in space and then in time. For each
 * pixel, extract_data_pts settles the longitude, finds the enclosing cell, copies its four corners
 * and computes two time offsets. It passes these to interpolate, which turns rejected corners into
 * out-of-range values, runs spaceint on one or both fields and blends two results with timeint.
 * Corner order is shared throughout: 1 and 2 lie in column ib, 3 and 4 in column ia, 1 and 4 in
 * row ja, 2 and 3 in row jb. Only the output arrays outlive a pixel.
 */
#include "reference/plain_pixel_loop.hpp"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace reference {
namespace {

// ---- spatial interpolation of one set of four corners ----------------------
const int n1[4][3] = {{1, 2, 4}, {10, 1, 3}, {100, 2, 4}, {1000, 1, 3}};
// Each row holds a code, the two bad corners, then the good corner copied into each. Code 1010
// means corners 2 and 4 are bad: 2 takes corner 3 and 4 takes corner 1.
const int n2[6][5] = {{11, 1, 2, 4, 3},  {101, 1, 3, 4, 2},  {1001, 1, 4, 2, 3},
                      {110, 2, 3, 1, 4}, {1010, 2, 4, 3, 1}, {1100, 3, 4, 2, 1}};
// With three bad corners the code leads to the one good corner: 1101 marks 1, 3 and 4 bad, so
// corner 2 is the answer.
const int n3[4][2] = {{111, 4}, {1110, 1}, {1101, 2}, {1011, 3}};

// Shortens a longitude difference beyond half a turn and keeps its sign: -366 becomes -6, and
// 359.5 becomes 0.5.
float fold(float v) {
  if (std::fabs(v) > 180.0f) {
    float m = std::fabs(360.0f - std::fabs(v));
    return v < 0 ? -m : m;
  }
  return v;
}

void spaceint(const float point[2], const float cell_lat[4], const float cell_lon[4],
              const float val[4], const float mimx[2], float dflt, float *out, int *bad) {
  float xp = point[1] - cell_lon[0];
  float yp = point[0] - cell_lat[0];
  float dx = cell_lon[2] - cell_lon[0];
  float dy = cell_lat[2] - cell_lat[0];
  // Both differences must be folded, since only their ratio places the pixel. For longitude 359.5
  // between columns 359 and 0, xp goes from 359.5 to 0.5 and dx from 359 to 1, which is halfway.
  xp = fold(xp);
  dx = fold(dx);
  float dd = dy * dx;
  float g[5] = {0, val[0], val[1], val[2], val[3]};  // numbered from 1
  int ncc = 0, nng = 0, power = 1;
  for (int i = 1; i <= 4; ++i) {
    // A NaN value is bad like a value outside the range.
    if (g[i] < mimx[0] || g[i] > mimx[1] || std::isnan(g[i])) {
      // Corner i adds 10^(i-1), so each set of bad corners has its own sum: corners 1 and 3 give 1
      // + 100 = 101.
      ncc += power;
      ++nng;
    }
    power *= 10;
  }
  *bad = 0;
  if (nng == 1) {
    for (auto &row : n1) {
      if (row[0] == ncc) {
        // The row's position in n1 is the number of the bad corner, which becomes the mean of its
        // two neighbours in the cell.
        const auto r = (&row - &n1[0]) + 1;
        g[r] = (g[row[1]] + g[row[2]]) * 0.5f;
      }
    }
  } else if (nng == 2) {
    for (auto &row : n2) {
      if (row[0] == ncc) {
        g[row[1]] = g[row[3]];
        g[row[2]] = g[row[4]];
      }
    }
  } else if (nng == 3) {
    for (auto &row : n3) {
      if (row[0] == ncc) *out = g[row[1]];
    }
    return;
  } else if (nng == 4) {
    *out = dflt;
    *bad = 1;
    return;
  }
  const float thr = 1.0e-9f;
  float a1 = g[1];
  // A cell with no extent in a direction gets slope 0 instead of a division by zero. This happens
  // outside the rows, where both latitudes are equal and the value then depends on longitude
  // alone.
  float a2 = std::fabs(dx) <= thr ? 0.0f : (g[4] - a1) / dx;
  float a3 = std::fabs(dy) <= thr ? 0.0f : (g[2] - a1) / dy;
  float a4 = std::fabs(dd) <= thr ? 0.0f : (((a1 - g[2]) + g[3]) - g[4]) / dd;
  *out = ((xp * a4 + a3) * yp) + (xp * a2 + a1);
}

// ---- temporal interpolation of one pair of values --------------------------
void timeint(float x1, float x2, double t1, double t2, const float mimx[2], float dflt, float *out,
             float *diff) {
  double at2 = std::fabs(t2);
  if (t1 == 0 && t2 == 0) at2 = 1;
  // Each value is weighted by the other's distance in time, so the nearer counts more: offsets
  // 0.25 and 0.75 give weights 0.75 and 0.25.
  double w1 = at2 / (std::fabs(t1) + at2);
  double w2 = std::fabs(t1) / (std::fabs(t1) + at2);
  // When one weight rounds up to 1, the other may still be a tiny positive number; clearing it
  // keeps that field out of the sum.
  if (w1 >= 1) {
    w2 = 0;
  } else if (w2 >= 1) {
    w1 = 0;
  }
  // NaN fails these comparisons too, so it counts as out of range.
  bool ok1 = mimx[0] <= x1 && x1 <= mimx[1];
  bool ok2 = mimx[0] <= x2 && x2 <= mimx[1];
  if (ok1 && ok2) {
    *diff = std::fabs(x1 - x2);
    *out = static_cast<float>(x1 * w1 + x2 * w2);
  } else if (ok1) {
    *out = x1;
    *diff = 0;
  } else if (ok2) {
    *out = x2;
    *diff = 0;
  } else {
    *out = dflt;
    *diff = 0;
  }
}

// ---- one pixel: limits, fill, mode, dispatch --------------------------------
const float table[7][3] = {{6, -40, 40},   {6, -40, 40}, {1013, 850, 1084}, {50, 0, 200},
                           {360, 80, 600}, {80, 0, 100}, {0, -98, 9999.99f}};

float default_value(int16_t parm_flag) {
  // The unsigned cast sends negative parameters to the last row as well: -1 becomes 65535, then 6.
  unsigned row = static_cast<uint16_t>(parm_flag);
  if (row > 5) row = 6;
  return table[row][0];
}

void interpolate(int16_t clim_flag, int16_t parm_flag, const float cell_lat[4],
                 const float cell_lon[4], const void *cell_val1, const void *cell_val2,
                 double toff1, double toff2, float lat, float lon, const unsigned char qc1[4],
                 const unsigned char qc2[4], float *out, float *diff, int *flag) {
  unsigned row = static_cast<uint16_t>(parm_flag);
  if (row > 5) row = 6;
  float dflt = table[row][0];
  float mimx[2] = {table[row][1], table[row][2]};
  int mode = 112;
  if (clim_flag == 1) {
    toff1 = toff2 = 0;
    mode = 110;
  } else if (toff1 == 0 && toff2 == 0) {
    mode = 110;
  }
  // One below the lower limit, so spaceint is sure to count the corner as bad; for limits 850 to
  // 1084 it is 849.
  float fill = mimx[0] - 1.0f;
  float v1[4], v2[4];
  for (int k = 0; k < 4; ++k) {
    if (parm_flag == 4) {
      v1[k] = static_cast<const int16_t *>(cell_val1)[k];
      v2[k] = static_cast<const int16_t *>(cell_val2)[k];
    } else {
      v1[k] = static_cast<const float *>(cell_val1)[k];
      v2[k] = static_cast<const float *>(cell_val2)[k];
    }
    if (qc1[k] == 20) v1[k] = fill;
    if (qc2[k] == 20) v2[k] = fill;
  }
  float point[2] = {lat, lon};
  *flag = 0;
  if (mode == 112) {
    float f1, f2;
    int b1, b2;
    spaceint(point, cell_lat, cell_lon, v1, mimx, dflt, &f1, &b1);
    spaceint(point, cell_lat, cell_lon, v2, mimx, dflt, &f2, &b2);
    timeint(f1, f2, toff1, toff2, mimx, dflt, out, diff);
    // A field without a good corner still enters the blend, because each default in the table lies
    // within its own limits. The flag is then the only sign of it.
    if (b1 == 1 || b2 == 1) *flag = 1;
  } else {
    *diff = 0;
    spaceint(point, cell_lat, cell_lon, v1, mimx, dflt, out, flag);
  }
}

// ---- longitudes the column search places ------------------------------------
// Inside the grid; on a global grid also the wrap cell where the dateline
// shift leaves the pixel between the cell's two columns: west of the first
// column down to the last one minus 360 for a negative longitude while the
// last column is positive, east of the last column up to the first one plus
// 360 unless the longitude is at or east of 0 while the last column is
// negative; with daily maps the wrap cell only within -180..180.
bool search_places(float lam, const float *lon, int nlon, bool global, bool toms) {
  const float first = lon[0], last = lon[nlon - 1];
  if (first <= lam && lam <= last) return true;
  if (!global) return false;
  if (toms && (lam < -180 || lam > 180)) return false;
  // The sign tests mirror the corner shift in extract_data_pts, which for a negative longitude
  // moves only positive columns. With a last column of 179.75 the wrap cell reaches west to
  // -180.25.
  if (lam < first) return lam >= last - 360.0f && lam < 0 && last > 0;
  if (lam > last) return lam <= first + 360.0f && !(lam >= 0 && last < 0);
  return false;
}

// A finite longitude the search does not place is answered at the first of
// r, r - 360, r + 360, r - 720, r + 720 that it places, r = fmod(lon, 360);
// with none, at itself.  Axes whose ends are not finite and increasing move
// nothing.
float answered_longitude(float lam, const float *lon, int nlon, bool global, bool toms) {
  const float first = lon[0], last = lon[nlon - 1];
  if (!std::isfinite(first) || !std::isfinite(last) || !(first <= last)) return lam;
  if (!std::isfinite(lam) || search_places(lam, lon, nlon, global, toms)) return lam;
  // fmod is exact and keeps the sign, so 539.5 gives 179.5 and -725 gives -5.
  const float r = std::fmod(lam, 360.0f);
  if (search_places(r, lon, nlon, global, toms)) return r;
  // Two turns are needed on axes that start far east: with columns 200 to 559, -359 is placed only
  // as 361.
  for (float turns : {-360.0f, 360.0f, -720.0f, 720.0f}) {
    if (search_places(r + turns, lon, nlon, global, toms)) return r + turns;
  }
  return lam;
}

}  // namespace

void extract_data_pts(int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat,
                      const float *pix_lon, const float *lat_buf, double dt1_0, double dt1_1,
                      double dt2_0, double dt2_1, const float *lon_buf, const int32_t *dims,
                      const unsigned char *qc1, const unsigned char *qc2, const void *parm_buf1,
                      const void *parm_buf2, int32_t toms_flag, float *cell_lat, float *cell_lon,
                      int16_t *flag_out, float *value_out, float *diff_out) {
  const int nlat = dims[0], nlon = dims[1];
  // Global means the last column is exactly one step short of a full turn, as in -180 + 360 - 0.25
  // = 179.75. The comparison is exact, so rounded axis values can fail it.
  const bool global =
      nlon >= 2 && (lon_buf[0] + 360.0f) - (lon_buf[1] - lon_buf[0]) == lon_buf[nlon - 1];
  for (int p = 0; p < npix; ++p) {
    const float phi = pix_lat[p];
    const float lam = answered_longitude(pix_lon[p], lon_buf, nlon, global, toms_flag == 0);
    // Impossible positions: NaN or infinite coordinates, latitudes beyond a
    // pole, longitudes whose single-precision spacing is coarser than the
    // grid's mean longitude step.
    bool too_coarse = false;
    if (nlon >= 2) {
      const float step = (lon_buf[nlon - 1] - lon_buf[0]) / static_cast<float>(nlon - 1);
      // This uses the longitude as given, because the reduced one would hide the lost precision.
      // Near 1e7 floats are 1 apart, too coarse for quarter-degree columns; at 4e6 they are 0.25
      // apart, which still passes.
      const float mag = std::fabs(pix_lon[p]);
      too_coarse = std::nextafter(mag, std::numeric_limits<float>::infinity()) - mag > step;
    }
    const bool impossible = std::isnan(phi) || std::isinf(phi) || phi > 90 || phi < -90 ||
                            std::isnan(lam) || std::isinf(lam) || too_coarse;
    unsigned char cq1[4], cq2[4];
    // Climatology leaves these bytes at 0xFF, which never equals the 20 that rejects a corner.
    std::memset(cq1, 0xFF, 4);
    std::memset(cq2, 0xFF, 4);
    int ja, jb, ia, ib;
    bool wrapped = false;
    if (phi > lat_buf[0] || lat_buf[nlat - 1] > phi) {
      // The sign of the latitude picks the edge row, not the distance: 5 below rows 60 to 10 takes
      // row 60.
      ja = jb = phi > 0 ? 0 : nlat - 1;
    } else {
      // Rows must descend and number at least two. The search keeps lat_buf[lo] >= phi >=
      // lat_buf[hi]; for 45 in rows 60, 50, ..., 0 it narrows 0..6 to 0..3, then 1..3, and ends
      // with rows 1 and 2.
      int lo = 0, hi = nlat - 1;
      for (;;) {
        int mid = (lo + hi) / 2;
        if (phi > lat_buf[mid]) {
          if (mid - 1 == lo) {
            ja = lo;
            jb = mid;
            break;
          }
          hi = mid;
        } else {
          if (hi - 1 == mid) {
            ja = mid;
            jb = hi;
            break;
          }
          lo = mid;
        }
      }
    }
    if (lon_buf[0] > lam || lam > lon_buf[nlon - 1]) {
      if (global || toms_flag == 0) {
        ia = nlon - 1;
        ib = 0;
        wrapped = true;
      } else if (lon_buf[0] > lam) {
        ia = 0;
        ib = 1;
      } else {
        // East of the grid the inner column takes the ib place, and the bilinear form extrapolates
        // from the last two columns.
        ia = nlon - 1;
        ib = nlon - 2;
      }
    } else {
      // Columns must ascend. A pixel exactly on a column gets it as the western one, except on the
      // last column, where the last two are used.
      int lo = 0, hi = nlon - 1;
      for (;;) {
        int mid = (lo + hi) / 2;
        if (lon_buf[mid] > lam) {
          if (mid - 1 == lo) {
            ia = lo;
            ib = mid;
            break;
          }
          hi = mid;
        } else {
          if (hi - 1 == mid) {
            ia = mid;
            ib = hi;
            break;
          }
          lo = mid;
        }
      }
    }
    cell_lat[0] = lat_buf[ja];
    cell_lat[1] = lat_buf[jb];
    cell_lat[2] = lat_buf[jb];
    cell_lat[3] = lat_buf[ja];
    cell_lon[0] = lon_buf[ib];
    cell_lon[1] = lon_buf[ib];
    cell_lon[2] = lon_buf[ia];
    cell_lon[3] = lon_buf[ia];
    int ci[4] = {ib, ib, ia, ia};
    const int ri[4] = {ja, jb, jb, ja};
    if (parm_flag == 4 && toms_flag == 0 && wrapped) {
      // All four corners then share one column, so values and QC bytes come from one side of the
      // join and only latitude matters within a field.
      const int edge = lam < 0 ? ib : ia;
      for (int &c : ci) c = edge;
    }
    // Room for four floats or four 16-bit integers. Zeroing matters for climatology, where
    // interpolate still reads v2 although parm_buf2 is never touched.
    alignas(float) unsigned char v1[16] = {}, v2[16] = {};
    for (int k = 0; k < 4; ++k) {
      const int at = ri[k] * nlon + ci[k];
      if (parm_flag == 4) {
        reinterpret_cast<int16_t *>(v1)[k] = static_cast<const int16_t *>(parm_buf1)[at];
        if (clim_flag != 1)
          reinterpret_cast<int16_t *>(v2)[k] = static_cast<const int16_t *>(parm_buf2)[at];
      } else {
        reinterpret_cast<float *>(v1)[k] = static_cast<const float *>(parm_buf1)[at];
        if (clim_flag != 1)
          reinterpret_cast<float *>(v2)[k] = static_cast<const float *>(parm_buf2)[at];
      }
      if (clim_flag != 1) {
        cq1[k] = qc1[at];
        cq2[k] = qc2[at];
      }
    }
    double toff1 = dt1_1 * static_cast<double>(lam) + dt1_0;
    double toff2 = dt2_1 * static_cast<double>(lam) + dt2_0;
    if (wrapped) {
      for (int k = 0; k < 4; ++k) {
        // Brings both columns to the pixel's side of the dateline: at 179.9 the corner at -180
        // becomes 180, next to 179.75. A column at exactly 0 stays, and fold handles it.
        if (lam < 0) {
          if (cell_lon[k] > 0) cell_lon[k] -= 360.0f;
        } else if (cell_lon[k] < 0) {
          cell_lon[k] += 360.0f;
        }
      }
    }
    if (toms_flag == 0) {
      toff1 = std::fabs(toff1);
      toff2 = std::fabs(toff2);
    }
    // Tested only after the cell is stored, so cell_lat and cell_lon describe the last pixel even
    // when its position is impossible.
    if (impossible) {
      value_out[p] = default_value(parm_flag);
      diff_out[p] = 0;
      flag_out[p] = 1;
      continue;
    }
    int flag;
    interpolate(clim_flag, parm_flag, cell_lat, cell_lon, v1, v2, toff1, toff2, phi, lam, cq1, cq2,
                &value_out[p], &diff_out[p], &flag);
    flag_out[p] = static_cast<int16_t>(flag);
  }
}

}  // namespace reference
