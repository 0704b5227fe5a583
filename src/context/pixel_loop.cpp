#include "context/pixel_loop.hpp"

#include <algorithm>

#include "metoz.h"

namespace metoz::context {
namespace {

// The exported pixel loop counts its pixels in 16 bits.
constexpr std::size_t kChunk = 32767;

}  // namespace

void interpolate_pixels(const LoopSource &s, const float *lat, const float *lon,
                        std::size_t begin, std::size_t end, const metoz_output &out) {
  const Grid &grid = *s.second;
  const int32_t dims[2] = {grid.nlat, grid.nlon};
  float cell_lat[4], cell_lon[4];
  for (std::size_t at = begin; at < end; at += kChunk) {
    const auto n = static_cast<int16_t>(std::min(kChunk, end - at));
    extract_data_pts(s.climatology ? 1 : 0, static_cast<int16_t>(s.param), n, lat + at, lon + at,
                     grid.lat.data(), s.dt1[0], s.dt1[1], s.dt2[0], s.dt2[1], grid.lon.data(),
                     dims, s.first->qc_bytes(), grid.qc_bytes(), s.first->field(), grid.field(),
                     s.toms_flag, cell_lat, cell_lon, out.flag + at, out.value + at,
                     out.diff + at);
  }
}

}  // namespace metoz::context
