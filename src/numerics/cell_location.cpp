// Where the column search places a longitude, how coarse a longitude may be
// before it names no column, and what a grid covers.
#include "numerics/cell_location.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace metoz::interp {

namespace {
float next_up(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }
float next_down(float v) { return std::nextafter(v, -std::numeric_limits<float>::infinity()); }
}  // namespace

LongitudePlacement longitude_placement(const float *lon, int32_t nlon, bool global,
                                       bool daily_maps) {
  constexpr float kMax = std::numeric_limits<float>::max();
  LongitudePlacement p{{-kMax, 0.0f, 0.0f}, {kMax, 0.0f, 0.0f}, 0};
  if (nlon < 1) return p;
  const float first = lon[0], last = lon[nlon - 1];
  if (!(std::isfinite(first) && std::isfinite(last) && first <= last)) return p;

  // West, the span, east: in increasing order, each possibly empty.
  float lo[3] = {1.0f, first, 1.0f}, hi[3] = {0.0f, last, 0.0f};
  if (global) {
    if (last > 0.0f) {
      lo[0] = last - 360.0f;
      hi[0] = std::min(next_down(first), next_down(0.0f));
    }
    lo[2] = next_up(last);
    hi[2] = first + 360.0f;
    if (last < 0.0f) hi[2] = std::min(hi[2], next_down(0.0f));
    if (daily_maps) {
      for (int k : {0, 2}) {
        lo[k] = std::max(lo[k], -180.0f);
        hi[k] = std::min(hi[k], 180.0f);
      }
    }
  }
  // Join neighbours that leave no single-precision value between them; the
  // interval that holds the span goes first.
  float mlo[3], mhi[3];
  int32_t n = 0, span = 0;
  for (int k = 0; k < 3; ++k) {
    if (!(lo[k] <= hi[k])) continue;
    if (n > 0 && next_up(mhi[n - 1]) >= lo[k]) {
      mhi[n - 1] = std::max(mhi[n - 1], hi[k]);
    } else {
      mlo[n] = lo[k];
      mhi[n] = hi[k];
      ++n;
    }
    if (k == 1) span = n - 1;
  }
  p.count = n;
  p.lo[0] = mlo[span];
  p.hi[0] = mhi[span];
  for (int32_t k = 0, at = 1; k < n; ++k) {
    if (k == span) continue;
    p.lo[at] = mlo[k];
    p.hi[at] = mhi[k];
    ++at;
  }
  return p;
}

float place_longitude_outside(const LongitudePlacement &p, float lambda) {
  if (p.count == 0 || !std::isfinite(lambda) || is_placed(p, lambda)) return lambda;
  // The remainder is exact (and is the longitude itself within a turn of 0,
  // as for longitudes counted from 0 to 360); adding whole turns to it is exact whenever the
  // sum is a single-precision value, and otherwise rounds to the nearest,
  // which stays inside an interval that holds the exact sum (its ends are
  // single-precision values).
  const float r = std::fabs(lambda) < 360.0f ? lambda : std::fmod(lambda, 360.0f);
  if (is_placed(p, r)) return r;
  for (const float turns : {-360.0f, 360.0f, -720.0f, 720.0f}) {
    const float candidate = r + turns;
    if (is_placed(p, candidate)) return candidate;
  }
  return lambda;
}

float longitude_bound(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) return std::numeric_limits<float>::infinity();
  // step = m * 2^q with m in [0.5, 1): values from 2^(q + 23) on are spaced by
  // 2^q > step, those below it by at most 2^(q - 1) <= step.
  int q = 0;
  std::frexp(step, &q);
  const float bound = std::ldexp(1.0f, q + 23);
  return std::isfinite(bound) ? bound : std::numeric_limits<float>::infinity();
}

float longitude_bound(const float *lon, int32_t nlon) {
  if (nlon < 2) return std::numeric_limits<float>::infinity();
  return longitude_bound((lon[nlon - 1] - lon[0]) / static_cast<float>(nlon - 1));
}

Coverage grid_coverage(const float *lat, int32_t nlat, const float *lon, int32_t nlon) {
  Coverage c{1.0f, 0.0f, false, false};
  if (nlat < 1 || nlon < 1) return c;
  c.north = lat[0];
  c.south = lat[nlat - 1];
  // A grid whose columns span a whole turn (from -180 to 180, from 0 to
  // 360) holds an equivalent of every longitude, like a global one.
  c.every_longitude = is_global_grid(lon, nlon) || lon[nlon - 1] - lon[0] >= 360.0f;
  if (c.every_longitude && nlat >= 2) {
    if (90.0f - lat[0] <= lat[0] - lat[1]) c.north = 90.0f;
    if (lat[nlat - 1] + 90.0f <= lat[nlat - 2] - lat[nlat - 1]) c.south = -90.0f;
  }
  c.everywhere = c.every_longitude && c.north == 90.0f && c.south == -90.0f;
  return c;
}

}  // namespace metoz::interp
