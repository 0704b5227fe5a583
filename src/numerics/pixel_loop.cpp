// The pixel loop of a request: batches of pixels, the path that computes
// them (the lane kernel, four SSE2 lanes or the scalar steps), and the
// fields grouped by the location they share.
//
// Everything that does not depend on the pixel is worked out once per call:
// the parameter's limits, whether the longitude grid is global, the
// longitudes its cell search places, the time weights when the offsets do not
// vary with longitude, and a direct index on the two axes.  A pixel at an
// impossible position (NaN or infinite coordinates, a latitude beyond a pole,
// a longitude spaced more coarsely than the grid's columns) is answered with
// the parameter's default value and flag 1.
#include "numerics/pixel_loop.hpp"

#include <cmath>
#include <vector>

#include "common/limits.hpp"
#include "metoz.h"
#include "numerics/axes.hpp"
#include "numerics/cell_location.hpp"
#include "numerics/kernels.hpp"
#include "numerics/lanes.hpp"
#include "numerics/pixel_steps.hpp"
#include "numerics/sse2_steps.hpp"

#if defined(__SSE2__)
#  include <immintrin.h>
#endif

namespace metoz::interp {
namespace {

using namespace loop;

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
  l.daily_maps = rq.daily_maps;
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
      const ParameterLimits limits = parameter_limits(f.parameter);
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
  rq.daily_maps = setting.daily_maps;
  rq.placement = longitude_placement(rq.lon, nlon, rq.global, rq.daily_maps);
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
  const auto apart = [&](const FieldView &f) {
    return rq.daily_maps && f.parameter == Parameter::ozone;
  };
  size_t filled = 0, others = 0;
  for (const bool pass_apart : {false, true}) {
    for (const FieldView &f : fields) {
      if (apart(f) != pass_apart) continue;
      requests[filled++] = {parameter_limits(f.parameter),
                            f.parameter == Parameter::ozone,
                            f.parameter == Parameter::ozone && !f.float_ozone,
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
  const FieldView field{setting.parameter, grid.field1, grid.field2, grid.qc1, grid.qc2, out};
  interpolate_fields(setting, grid.lat, grid.lon, pix_lat, pix_lon, {&field, 1}, cell);
}

void fold_qc(Parameter parameter, std::span<float> values, std::span<const unsigned char> qc) {
  const float fill = parameter_limits(parameter).lo - 1.0f;
  const std::size_t n = values.size() < qc.size() ? values.size() : qc.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (qc[k] == kQcBad) values[k] = fill;
  }
}

}  // namespace metoz::interp
