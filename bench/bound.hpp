// The floor of a request: the least work that yields the same values from the
// same grids.  Rows and columns are found by direct index on the regular
// axes, values are bilinear at each time and blended in time; nothing is
// mended and no flag is made.
#pragma once

#include <cstdint>

namespace bench {

struct RegularGrid {
  float lat_north;  // latitude of row 0
  float inv_dlat;   // rows per degree going south
  int32_t nlat;
  float lon_west;  // longitude of column 0
  float inv_dlon;  // columns per degree going east
  int32_t nlon;
  bool wrap;                           // global grid: the column after the last is the first
  const float *lat_nodes, *lon_nodes;  // the coordinate arrays themselves
};

// From the coordinate arrays a reader filled.
RegularGrid regular_grid(const float *lat, int32_t nlat, const float *lon, int32_t nlon);

// Two fields at two times; the time offsets of a pixel at longitude L are
// dt1_0 + L * dt1_1 and dt2_0 + L * dt2_1 (days).
void bound_space_time(const RegularGrid &g, const float *f1, const float *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff);
void bound_space_time(const RegularGrid &g, const int16_t *f1, const int16_t *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff);

// The same with the arithmetic that bit-identical results need: the cell's
// bilinear form in coefficients (three single-precision divisions per field)
// and the time blend in double precision.  Still no search, QC, mending or
// flag.
void exact_space_time(const RegularGrid &g, const float *f1, const float *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff);
void exact_space_time(const RegularGrid &g, const int16_t *f1, const int16_t *f2, int n,
                      const float *lat, const float *lon, double dt1_0, double dt1_1, double dt2_0,
                      double dt2_1, float *out, float *diff);
void exact_space(const RegularGrid &g, const float *f, int n, const float *lat, const float *lon,
                 float *out);
void exact_space(const RegularGrid &g, const int16_t *f, int n, const float *lat, const float *lon,
                 float *out);

// One field (climatology).
void bound_space(const RegularGrid &g, const float *f, int n, const float *lat, const float *lon,
                 float *out);
void bound_space(const RegularGrid &g, const int16_t *f, int n, const float *lat, const float *lon,
                 float *out);

// True when the pixel's cell lies inside the longitude range (no wrap) and
// none of its four corners is marked bad in qc1 or qc2: there the library
// and the floor compute the same bilinear value.
bool plain_cell(const RegularGrid &g, const unsigned char *qc1, const unsigned char *qc2, float lat,
                float lon);

}  // namespace bench
