// The pixel loop's four-lane step: four located pixels whose corners need no
// mending computed at once with SSE2, in the order and precision of the
// scalar steps.  Internal to the pixel loop.
#pragma once

#include <cstdint>

#include "numerics/kernels.hpp"
#include "numerics/pixel_steps.hpp"

#if defined(__SSE2__)
#  include <immintrin.h>
#endif

namespace metoz::interp::loop {

#if defined(__SSE2__)
// Four pixels at once, when every corner of both times lies in the valid
// range (no mending, no flag).  Each lane computes exactly the operations of
// finish_pixel in the same order and precision, so the bits are the same.
inline __m128 abs_ps(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

inline __m128 fold_ps(__m128 v) {
  const __m128 sign = _mm_and_ps(_mm_set1_ps(-0.0f), v);
  const __m128 mag = abs_ps(v);
  const __m128 folded = _mm_or_ps(abs_ps(_mm_sub_ps(_mm_set1_ps(360.0f), mag)), sign);
  const __m128 far = _mm_cmpgt_ps(mag, _mm_set1_ps(180.0f));
  return _mm_or_ps(_mm_and_ps(far, folded), _mm_andnot_ps(far, v));
}

inline __m128 select_ps(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Bilinear form of one time for four lanes whose corners need no mending.
inline __m128 bilinear4(const __m128 *g, __m128 xp, __m128 yp, __m128 dx, __m128 dy, __m128 dd,
                        __m128 flat_x, __m128 flat_y, __m128 flat_xy) {
  const __m128 a1 = g[0];
  const __m128 a2 = _mm_andnot_ps(flat_x, _mm_div_ps(_mm_sub_ps(g[3], a1), dx));
  const __m128 a3 = _mm_andnot_ps(flat_y, _mm_div_ps(_mm_sub_ps(g[1], a1), dy));
  const __m128 a4 = _mm_andnot_ps(
      flat_xy, _mm_div_ps(_mm_sub_ps(_mm_add_ps(_mm_sub_ps(a1, g[1]), g[2]), g[3]), dd));
  return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(xp, a4), a3), yp),
                    _mm_add_ps(_mm_mul_ps(xp, a2), a1));
}

// The four corners of four pixels, one register per corner.
struct Corners4 {
  __m128 c[4];
};

inline Corners4 transpose(const float *a, const float *b, const float *c, const float *d) {
  Corners4 t{{_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(c), _mm_loadu_ps(d)}};
  _MM_TRANSPOSE4_PS(t.c[0], t.c[1], t.c[2], t.c[3]);
  return t;
}

// Every corner of the four pixels lies in the valid range (a NaN does not).
inline bool in_range4(const Corners4 &g, __m128 lo, __m128 hi) {
  __m128 ok = _mm_set1_ps(-1.0f);
  for (const __m128 &c : g.c)
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmple_ps(lo, c), _mm_cmple_ps(c, hi)));
  return _mm_movemask_ps(ok) == 0xF;
}

// What four located pixels share across fields: their cell geometry and
// time weights, one lane a pixel, computed as cell_geometry computes them.
struct Quad {
  __m128 xp, yp, dx, dy, dd, flat_x, flat_y, flat_xy;
  __m128d w1_lo, w1_hi, w2_lo, w2_hi;
};

inline Quad quad_of(const Gathered *px) {
  Quad q;
  const Corners4 cell = transpose(px[0].cell, px[1].cell, px[2].cell, px[3].cell);
  const __m128 lat0 = cell.c[0], lat2 = cell.c[1];
  const __m128 lon0 = cell.c[2], lon2 = cell.c[3];
  const __m128 phi = _mm_setr_ps(px[0].phi, px[1].phi, px[2].phi, px[3].phi);
  const __m128 lambda = _mm_setr_ps(px[0].lambda, px[1].lambda, px[2].lambda, px[3].lambda);
  q.xp = fold_ps(_mm_sub_ps(lambda, lon0));
  q.yp = _mm_sub_ps(phi, lat0);
  q.dx = fold_ps(_mm_sub_ps(lon2, lon0));
  q.dy = _mm_sub_ps(lat2, lat0);
  q.dd = _mm_mul_ps(q.dy, q.dx);
  const __m128 tiny = _mm_set1_ps(kTinyExtent);
  q.flat_x = _mm_cmple_ps(abs_ps(q.dx), tiny);
  q.flat_y = _mm_cmple_ps(abs_ps(q.dy), tiny);
  q.flat_xy = _mm_cmple_ps(abs_ps(q.dd), tiny);
  q.w1_lo = _mm_setr_pd(px[0].w.w1, px[1].w.w1);
  q.w1_hi = _mm_setr_pd(px[2].w.w1, px[3].w.w1);
  q.w2_lo = _mm_setr_pd(px[0].w.w2, px[1].w.w2);
  q.w2_hi = _mm_setr_pd(px[2].w.w2, px[3].w.w2);
  return q;
}

template <bool kClim>
inline bool finish_four(const ParameterLimits &lim, const Gathered *px, const Quad &q, float *value,
                        float *diff, int16_t *flag) {
  const __m128 lo = _mm_set1_ps(lim.lo), hi = _mm_set1_ps(lim.hi);
  const Corners4 g1 = transpose(px[0].v1, px[1].v1, px[2].v1, px[3].v1);
  if (!in_range4(g1, lo, hi)) return false;
  Corners4 g2{};
  if (!kClim) {
    g2 = transpose(px[0].v2, px[1].v2, px[2].v2, px[3].v2);
    if (!in_range4(g2, lo, hi)) return false;
  }
  const __m128 xp = q.xp, yp = q.yp, dx = q.dx, dy = q.dy, dd = q.dd;
  const __m128 flat_x = q.flat_x, flat_y = q.flat_y, flat_xy = q.flat_xy;

  const __m128 s1 = bilinear4(g1.c, xp, yp, dx, dy, dd, flat_x, flat_y, flat_xy);
  alignas(16) float out1[4];
  _mm_store_ps(out1, s1);
  if (kClim) {
    for (int l = 0; l < 4; ++l) {
      value[l] = out1[l];
      diff[l] = 0.0f;
      flag[l] = 0;
    }
    return true;
  }
  const __m128 s2 = bilinear4(g2.c, xp, yp, dx, dy, dd, flat_x, flat_y, flat_xy);

  // The time blend: validity of both spatial values, the weighted sum in
  // double precision, the absolute difference in single precision.
  const __m128 ok1 = _mm_and_ps(_mm_cmple_ps(lo, s1), _mm_cmple_ps(s1, hi));
  const __m128 ok2 = _mm_and_ps(_mm_cmple_ps(lo, s2), _mm_cmple_ps(s2, hi));
  const __m128d w1_lo = q.w1_lo, w1_hi = q.w1_hi, w2_lo = q.w2_lo, w2_hi = q.w2_hi;
  const __m128d lo_sum =
      _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(s1), w1_lo), _mm_mul_pd(_mm_cvtps_pd(s2), w2_lo));
  const __m128d hi_sum = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(s1, s1)), w1_hi),
                                    _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(s2, s2)), w2_hi));
  const __m128 blend = _mm_movelh_ps(_mm_cvtpd_ps(lo_sum), _mm_cvtpd_ps(hi_sum));
  const __m128 both = _mm_and_ps(ok1, ok2);
  const __m128 out =
      select_ps(both, blend, select_ps(ok1, s1, select_ps(ok2, s2, _mm_set1_ps(lim.dflt))));
  const __m128 dif = _mm_and_ps(both, abs_ps(_mm_sub_ps(s1, s2)));
  alignas(16) float o[4], d[4];
  _mm_store_ps(o, out);
  _mm_store_ps(d, dif);
  for (int l = 0; l < 4; ++l) {
    if (px[l].space_only) {
      value[l] = out1[l];
      diff[l] = 0.0f;
    } else {
      value[l] = o[l];
      diff[l] = d[l];
    }
    flag[l] = 0;
  }
  return true;
}
#endif

}  // namespace metoz::interp::loop
