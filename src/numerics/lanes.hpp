// Pixels computed many at a time in packed lanes, and the choice of the path
// that computes them.
//
// The pixel loop has three paths with the same bits: scalar (one pixel at a
// time), SSE2 (four pixels at a time where no corner needs mending) and AVX2
// (eight pixels located, gathered and computed at a time, chosen at run time
// on processors that have it).  A lane kernel answers every lane it can,
// bad corners mended in the lane, and hands back the lanes that need the
// scalar steps: a position the edge rules answer, a search the direct index
// does not settle in one step.
//
// This header holds declarations and plain structs only: lanes_avx2.cpp is
// built for AVX2 and must share no inline code with the baseline build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace metoz::interp {

enum class PixelPath : int32_t {
  automatic,  // the best path this processor runs
  scalar,
  sse2,
  avx2,
  // A wider path (AVX-512) would go here, with its slot in the table of
  // lane kernels in lanes.cpp.
};

// Forces a path (tests and benchmarks); automatic returns to the best one.
// Returns false, changing nothing, when this processor cannot run it.
bool force_pixel_path(PixelPath path);

// The path the pixel loop takes now: the forced one, or the best one.
PixelPath pixel_path();

// What the lanes need of one call of the pixel loop, worked out once.  Both
// axes have a direct index (strictly monotonic, at least three nodes).
struct LaneRequest {
  const float *lat;  // nlat rows, decreasing
  const float *lon;  // nlon columns, increasing
  int32_t nlat, nlon;
  float lat_origin, lat_per_step;  // direct index: (phi - origin) * per_step
  float lon_origin, lon_per_step;
  bool global;       // the cell wraps round outside the longitudes
  bool daily_maps;   // longitude-dependent offsets: the cell wraps, absolute offsets
  bool ozone;        // an ozone field: the edge column of daily maps
  bool field16;      // 16-bit fields (ozone maps); float otherwise
  bool climatology;  // one field, no QC, space only
  // Lanes whose latitude lies outside this closed range (or is NaN), or
  // whose longitude is NaN, infinite or at or beyond lon_bound in magnitude,
  // go to the scalar steps: there the edge rules apply.
  float lat_lo, lat_hi, lon_bound;
  // The longitudes the column search places (longitude_placement): lanes
  // inside interval 0, [lon_lo[0], lon_hi[0]], are taken as they are; a lane
  // within a turn of 0 outside every interval is moved by the first of -360,
  // +360, -720, +720 that places it, as the scalar steps move it.  A lane that
  // then lies outside interval 0 (in a wrap interval, or nowhere) goes to the
  // scalar steps.
  float lon_lo[3], lon_hi[3];
  int32_t lon_intervals;
  const void *field1, *field2;
  const unsigned char *qc1, *qc2;  // null: no QC arrays
  float dflt, lo, hi, fill;        // the parameter's limits
  // Offsets that do not vary with longitude: one pair of weights.
  bool fixed_offsets, fixed_space_only;
  double fixed_w1, fixed_w2;
  double dt1_0, dt1_1, dt2_0, dt2_1;
};

// Where one field's results go: pixel p's at value[p], diff[p], flag[p].
struct LaneOutput {
  float *value, *diff;
  int16_t *flag;
};

// Computes pixels 0 .. n-1 of nfields fields on one grid and writes value,
// diff and flag of each; returns how many pixels need the scalar steps (for
// every field alike), their indices in `scalar` (room for n), in increasing
// order.  Their outputs are to be overwritten.  A group of pixels is located
// once from rq[0], which holds what every field shares (the axes, the
// placement, the time offsets, the path); each rq[k] adds field k's values,
// QC arrays (null: none, the QC-bad points already folded into the values as
// values outside the range) and limits.
using LaneKernel = size_t (*)(const LaneRequest *rq, const LaneOutput *out, size_t nfields,
                              const float *pix_lat, const float *pix_lon, size_t n,
                              uint32_t *scalar);

// The lane kernel of the path in use, or null when the path has none (the
// scalar and SSE2 paths are in the pixel loop itself).
LaneKernel lane_kernel();

// Eight lanes, for processors with AVX2 (lanes_avx2.cpp): every field, and
// one field alone.
size_t avx2_lanes_fields(const LaneRequest *rq, const LaneOutput *out, size_t nfields,
                         const float *pix_lat, const float *pix_lon, size_t n, uint32_t *scalar);
size_t avx2_lanes(const LaneRequest &rq, const float *pix_lat, const float *pix_lon, size_t n,
                  float *value, float *diff, int16_t *flag, uint32_t *scalar);

}  // namespace metoz::interp
