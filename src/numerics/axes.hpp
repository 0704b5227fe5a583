// The pixel loop's axes: a direct index on a strictly monotonic axis, and the
// rows and columns of a pixel's cell through it, with the bits of the binary
// searches (find_rows, find_columns).  Internal to the pixel loop.
#pragma once

#include <cmath>
#include <cstdint>

#include "numerics/cell_location.hpp"

#if defined(__SSE2__)
#  include <immintrin.h>
#endif

namespace metoz::interp::loop {

// A direct index on a strictly monotonic axis: the first guess comes from the
// mean step, then exact comparisons move it to the cell that the binary search
// chooses (the last node at or before the value, short of the final node).
// Axes that are not strictly monotonic fall back to the search itself.
struct Axis {
  const float *v;
  int32_t n;
  bool direct;
  float origin;
  float per_step;  // nodes per degree, signed like the axis
};

// Whether every node lies strictly before the next one (false at a NaN).
bool strictly_ordered(const float *v, int32_t n, bool decreasing) {
  int32_t i = 0;
#if defined(__SSE2__)
  __m128 ok = _mm_set1_ps(-1.0f);
  for (; i + 4 < n; i += 4) {
    const __m128 here = _mm_loadu_ps(v + i), next = _mm_loadu_ps(v + i + 1);
    ok = _mm_and_ps(ok, decreasing ? _mm_cmpgt_ps(here, next) : _mm_cmplt_ps(here, next));
  }
  if (_mm_movemask_ps(ok) != 0xF) return false;
#endif
  for (; i + 1 < n; ++i) {
    if (!(decreasing ? v[i] > v[i + 1] : v[i] < v[i + 1])) return false;
  }
  return true;
}

Axis make_axis(const float *v, int32_t n, bool decreasing) {
  Axis a{v, n, false, 0.0f, 0.0f};
  if (n < 3 || !strictly_ordered(v, n, decreasing)) return a;
  const float span = v[n - 1] - v[0];
  if (!std::isfinite(span)) return a;
  a.direct = true;
  a.origin = v[0];
  a.per_step = static_cast<float>(n - 1) / span;
  return a;
}

inline int32_t clamp_guess(float position, int32_t last) {
  if (!(position > 0.0f)) return 0;
  if (position >= static_cast<float>(last)) return last;
  return static_cast<int32_t>(position);
}

// Rows for a latitude inside the range of decreasing latitudes.
[[gnu::always_inline]] inline RowPair rows_inside(const Axis &a, float phi) {
  int32_t j = clamp_guess((phi - a.origin) * a.per_step, a.n - 2);
  while (j > 0 && a.v[j] < phi) --j;
  while (j < a.n - 2 && a.v[j + 1] >= phi) ++j;
  return {j, j + 1};
}

// Columns for a longitude inside the range of increasing longitudes.
[[gnu::always_inline]] inline ColumnPair columns_inside(const Axis &a, float lambda) {
  int32_t i = clamp_guess((lambda - a.origin) * a.per_step, a.n - 2);
  while (i > 0 && a.v[i] > lambda) --i;
  while (i < a.n - 2 && a.v[i + 1] <= lambda) ++i;
  return {i, i + 1, false};
}

[[gnu::always_inline]] inline RowPair locate_rows(const Axis &a, float phi) {
  if (a.direct && phi <= a.v[0] && !(a.v[a.n - 1] > phi) && phi == phi) return rows_inside(a, phi);
  return find_rows(a.v, a.n, phi);
}

[[gnu::always_inline]] inline ColumnPair locate_columns(const Axis &a, float lambda, bool global,
                                                        bool daily_maps) {
  if (a.direct && !(a.v[0] > lambda) && lambda <= a.v[a.n - 1] && lambda == lambda)
    return columns_inside(a, lambda);
  return find_columns(a.v, a.n, lambda, global, daily_maps);
}

}  // namespace metoz::interp::loop
