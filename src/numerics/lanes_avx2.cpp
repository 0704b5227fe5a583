// Eight pixels at a time with AVX2: located by the direct index and one
// corrective step on each axis, their corners gathered and mended, their
// arithmetic done in eight lanes in the order and precision of the scalar
// steps, so every lane has the bits of the scalar path.
//
// This file alone is built with -mavx2, and it is reached only after the
// processor was found to have AVX2.  Everything in it has internal linkage
// and uses intrinsics only, so no code built for AVX2 can stand in for code
// of the baseline build elsewhere.  No fused multiply-add: the project's
// -ffp-contract=off holds here too, and -mfma is not given.
#include <immintrin.h>

#include <initializer_list>

#include "metoz.h"
#include "numerics/lanes.hpp"

namespace metoz::interp {
namespace {

// A coefficient is taken as 0 when its divisor is at or below this magnitude
// (as in the scalar kernels).
constexpr float kTiny = 1.0e-9f;

inline __m256 abs8(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
inline __m256d abs4d(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// mask ? a : b
inline __m256 select8(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }
inline __m256i select8i(__m256 mask, __m256i a, __m256i b) {
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), mask));
}
inline __m256 as_mask(__m256i m) { return _mm256_castsi256_ps(m); }
inline __m256 all_lanes() { return as_mask(_mm256_set1_epi32(-1)); }

// A longitude difference beyond half a turn, the short way round, keeping
// its sign.
inline __m256 fold8(__m256 v) {
  const __m256 sign = _mm256_and_ps(_mm256_set1_ps(-0.0f), v);
  const __m256 mag = abs8(v);
  const __m256 folded = _mm256_or_ps(abs8(_mm256_sub_ps(_mm256_set1_ps(360.0f), mag)), sign);
  return select8(_mm256_cmp_ps(mag, _mm256_set1_ps(180.0f), _CMP_GT_OQ), folded, v);
}

// The direct index's first guess, clamped to 0 .. last (0 for NaN).
inline __m256i first_guess(__m256 x, float origin, float per_step, int32_t last) {
  const __m256 pos =
      _mm256_mul_ps(_mm256_sub_ps(x, _mm256_set1_ps(origin)), _mm256_set1_ps(per_step));
  const __m256i t =
      _mm256_cvttps_epi32(_mm256_min_ps(pos, _mm256_set1_ps(static_cast<float>(last))));
  return _mm256_and_si256(t,
                          _mm256_castps_si256(_mm256_cmp_ps(pos, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

inline __m256 gather(const float *v, __m256i at) { return _mm256_i32gather_ps(v, at, 4); }

// The pair of nodes k, k + 1 of an axis around x, and whether the search
// settled it.
struct AxisPair {
  __m256i k;
  __m256 node0, node1;  // v[k], v[k + 1]
  __m256 settled;
};

template <bool kDecreasing>
inline __m256 pair_settled(__m256i k, __m256 node0, __m256 node1, __m256 x, int32_t last) {
  const __m256 at_first = as_mask(_mm256_cmpeq_epi32(k, _mm256_setzero_si256()));
  const __m256 at_last = as_mask(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(last)));
  const __m256 ok0 =
      kDecreasing ? _mm256_cmp_ps(node0, x, _CMP_GE_OQ) : _mm256_cmp_ps(node0, x, _CMP_LE_OQ);
  const __m256 ok1 =
      kDecreasing ? _mm256_cmp_ps(node1, x, _CMP_LT_OQ) : _mm256_cmp_ps(node1, x, _CMP_GT_OQ);
  return _mm256_and_ps(_mm256_or_ps(at_first, ok0), _mm256_or_ps(at_last, ok1));
}

// Settled: k == 0 or v[k] on the near side of x (rows: v[k] >= x, columns:
// v[k] <= x), and k == last or v[k + 1] beyond it; on a strictly monotonic
// axis exactly one k does both, the one the binary search finds.  On a
// regular axis the first guess nearly always settles it; otherwise one step
// back or on follows, with one more gather.
template <bool kDecreasing>
inline AxisPair axis_pair(const float *v, int32_t n, float origin, float per_step, __m256 x) {
  const int32_t last = n - 2;
  const __m256i g = first_guess(x, origin, per_step, last);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256 a = gather(v, g), b = gather(v, _mm256_add_epi32(g, one));
  AxisPair p{g, a, b, pair_settled<kDecreasing>(g, a, b, x, last)};
  if (_mm256_movemask_ps(p.settled) == 0xFF) return p;
  // Rows (decreasing): back while v[k] < x, on while v[k + 1] >= x.
  // Columns (increasing): back while v[k] > x, on while v[k + 1] <= x.
  const __m256 above0 = as_mask(_mm256_cmpgt_epi32(g, _mm256_setzero_si256()));
  const __m256 below_last = as_mask(_mm256_cmpgt_epi32(_mm256_set1_epi32(last), g));
  const __m256 back = _mm256_and_ps(
      above0, kDecreasing ? _mm256_cmp_ps(a, x, _CMP_LT_OQ) : _mm256_cmp_ps(a, x, _CMP_GT_OQ));
  const __m256 on = _mm256_and_ps(
      below_last, kDecreasing ? _mm256_cmp_ps(b, x, _CMP_GE_OQ) : _mm256_cmp_ps(b, x, _CMP_LE_OQ));
  p.k = _mm256_sub_epi32(_mm256_add_epi32(g, _mm256_castps_si256(back)), _mm256_castps_si256(on));
  // The one node not yet read: v[k] after a step back, v[k + 1] after a step on.
  const __m256i other = select8i(back, p.k, select8i(on, _mm256_add_epi32(p.k, one), g));
  const __m256 w = gather(v, other);
  p.node0 = select8(back, w, select8(on, b, a));
  p.node1 = select8(back, a, select8(on, w, b));
  p.settled = pair_settled<kDecreasing>(p.k, p.node0, p.node1, x, last);
  return p;
}

// Corner values of a 16-bit field: the 32-bit word that holds element `at`
// and lies inside the field, then the element's half of it, sign-extended.
inline __m256 gather_int16(const int16_t *field, __m256i at, __m256i last_word) {
  const __m256i base = _mm256_min_epi32(at, last_word);
  const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int *>(field), base, 2);
  // Element base is the low half: shift it up first; element base + 1 is the
  // high half already.
  const __m256i up =
      _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(1), _mm256_sub_epi32(at, base)), 4);
  return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_sllv_epi32(w, up), 16));
}

// Whether the QC byte at `at` marks the value bad: the 32-bit word that holds
// it and lies inside the array, then its byte.
inline __m256 qc_bad(const unsigned char *qc, __m256i at, __m256i last_word) {
  const __m256i base = _mm256_min_epi32(at, last_word);
  const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int *>(qc), base, 1);
  const __m256i byte =
      _mm256_and_si256(_mm256_srlv_epi32(w, _mm256_slli_epi32(_mm256_sub_epi32(at, base), 3)),
                       _mm256_set1_epi32(0xFF));
  return as_mask(_mm256_cmpeq_epi32(byte, _mm256_set1_epi32(METOZ_QC_BAD)));
}

inline __m256 in_range(__m256 v, __m256 lo, __m256 hi) {
  return _mm256_and_ps(_mm256_cmp_ps(lo, v, _CMP_LE_OQ), _mm256_cmp_ps(v, hi, _CMP_LE_OQ));
}

// The cell geometry of eight lanes: offsets of the point from corner 1,
// extents to corner 3, and which extents are too small to divide by.
struct Geometry8 {
  __m256 xp, yp, dx, dy, dd, flat_x, flat_y, flat_xy;
};

// The bilinear form of one time on corners that need no mending (or are
// mended), with its three correctly rounded divisions.
inline __m256 bilinear8(const __m256 *g, const Geometry8 &c) {
  const __m256 a1 = g[0];
  const __m256 a2 = _mm256_andnot_ps(c.flat_x, _mm256_div_ps(_mm256_sub_ps(g[3], a1), c.dx));
  const __m256 a3 = _mm256_andnot_ps(c.flat_y, _mm256_div_ps(_mm256_sub_ps(g[1], a1), c.dy));
  const __m256 a4 = _mm256_andnot_ps(
      c.flat_xy,
      _mm256_div_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(a1, g[1]), g[2]), g[3]), c.dd));
  return _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c.xp, a4), a3), c.yp),
                       _mm256_add_ps(_mm256_mul_ps(c.xp, a2), a1));
}

// The spatial value of one time, and the mask of lanes whose four corners
// are all bad (the flag).  A bad corner (outside the range, or NaN) is mended
// from its good neighbours as the scalar steps mend it: one bad corner takes
// the mean of its two neighbours, two bad corners each take a good neighbour,
// three leave the good one as the value, four the default value.  Every
// source is a corner that was good, so the lanes mend all corners at once.
struct Space8 {
  __m256 value, all_bad;
};

inline Space8 space8(const __m256 *g, const Geometry8 &c, __m256 lo, __m256 hi, __m256 dflt,
                     bool any_bad) {
  if (!any_bad) return {bilinear8(g, c), _mm256_setzero_ps()};
  __m256 bad[4];
  __m256i count = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) {
    bad[k] = _mm256_andnot_ps(in_range(g[k], lo, hi), all_lanes());
    count = _mm256_sub_epi32(count, _mm256_castps_si256(bad[k]));
  }
  const __m256 one = as_mask(_mm256_cmpeq_epi32(count, _mm256_set1_epi32(1)));
  const __m256 three = as_mask(_mm256_cmpeq_epi32(count, _mm256_set1_epi32(3)));
  const __m256 four = as_mask(_mm256_cmpeq_epi32(count, _mm256_set1_epi32(4)));
  const __m256 half = _mm256_set1_ps(0.5f);
  // One bad corner: the mean of its two neighbours.
  const __m256 mean13 = _mm256_mul_ps(_mm256_add_ps(g[1], g[3]), half);
  const __m256 mean02 = _mm256_mul_ps(_mm256_add_ps(g[0], g[2]), half);
  const __m256 mean[4] = {mean13, mean02, mean13, mean02};
  // Two bad corners: corner 1 from corner 2 when corner 4 is the other bad
  // one, else from corner 4; corner 2 from 1 when 3 is bad, else from 3;
  // corner 3 from 4 when 2 is bad, else from 2; corner 4 from 3 when 1 is
  // bad, else from 1.
  const __m256 copy[4] = {select8(bad[3], g[1], g[3]), select8(bad[2], g[0], g[2]),
                          select8(bad[1], g[3], g[1]), select8(bad[0], g[2], g[0])};
  __m256 mended[4];
  for (int k = 0; k < 4; ++k) mended[k] = select8(bad[k], select8(one, mean[k], copy[k]), g[k]);
  // Three bad corners: the good one.
  const __m256 good_one = select8(bad[0], select8(bad[1], select8(bad[2], g[3], g[2]), g[1]), g[0]);
  const __m256 value = select8(four, dflt, select8(three, good_one, bilinear8(mended, c)));
  return {value, four};
}

// Four lanes of a 64-bit mask as four lanes of a 32-bit one.
inline __m128 narrow_mask(__m256d m) {
  const __m256 f =
      _mm256_permutevar8x32_ps(_mm256_castpd_ps(m), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  return _mm256_castps256_ps128(f);
}

// Time weights of four lanes: the nearer time weighs more.
struct Weights4 {
  __m256d w1, w2, space_only;
};

inline Weights4 weights4(const LaneRequest &rq, __m128 lam) {
  const __m256d l = _mm256_cvtps_pd(lam);
  __m256d t1 = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(rq.dt1_1), l), _mm256_set1_pd(rq.dt1_0));
  __m256d t2 = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(rq.dt2_1), l), _mm256_set1_pd(rq.dt2_0));
  if (rq.daily_maps) {
    t1 = abs4d(t1);
    t2 = abs4d(t2);
  }
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  Weights4 w;
  w.space_only =
      _mm256_and_pd(_mm256_cmp_pd(t1, zero, _CMP_EQ_OQ), _mm256_cmp_pd(t2, zero, _CMP_EQ_OQ));
  const __m256d a1 = abs4d(t1);
  const __m256d a2 = _mm256_blendv_pd(abs4d(t2), one, w.space_only);
  const __m256d sum = _mm256_add_pd(a1, a2);
  const __m256d w1 = _mm256_div_pd(a2, sum), w2 = _mm256_div_pd(a1, sum);
  const __m256d w1_whole = _mm256_cmp_pd(w1, one, _CMP_GE_OQ);
  const __m256d w2_whole = _mm256_andnot_pd(w1_whole, _mm256_cmp_pd(w2, one, _CMP_GE_OQ));
  w.w1 = _mm256_andnot_pd(w2_whole, w1);
  w.w2 = _mm256_andnot_pd(w1_whole, w2);
  return w;
}

// The blended value of four lanes, in double precision, rounded once.
inline __m128 blend4(__m128 s1, __m128 s2, __m256d w1, __m256d w2) {
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(s1), w1),
                                       _mm256_mul_pd(_mm256_cvtps_pd(s2), w2)));
}

inline __m128 low4(__m256 v) { return _mm256_castps256_ps128(v); }
inline __m128 high4(__m256 v) { return _mm256_extractf128_ps(v, 1); }

// The values of a row's two adjacent corners (west at `at`, east at `at` + 1)
// of a 16-bit field, from the one 32-bit word that holds both.
inline void gather_int16_pair(const int16_t *field, __m256i at, __m256 *west, __m256 *east) {
  const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int *>(field), at, 2);
  *west = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
  *east = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
}

// The values of a row's two adjacent corners (west at `at`, east at `at` + 1)
// of a float field, from one 64-bit gather per four lanes.
inline void gather_float_pair(const float *field, __m256i at, __m256 *west, __m256 *east) {
  const auto *words = reinterpret_cast<const long long *>(field);
  const __m256 lo =
      _mm256_castsi256_ps(_mm256_i32gather_epi64(words, _mm256_castsi256_si128(at), 4));
  const __m256 hi =
      _mm256_castsi256_ps(_mm256_i32gather_epi64(words, _mm256_extracti128_si256(at, 1), 4));
  // lo holds west, east of lanes 0 to 3 in turn, hi those of lanes 4 to 7.
  const __m256 w = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 e = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  *west = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(w), _MM_SHUFFLE(3, 1, 2, 0)));
  *east = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Whether the QC bytes of a row's two adjacent corners (west at `at`, east
// at `at` + 1) mark their values bad, from one 32-bit word inside the array.
inline void qc_bad_pair(const unsigned char *qc, __m256i at, __m256i last_word, __m256 *west,
                        __m256 *east) {
  const __m256i base = _mm256_min_epi32(at, last_word);
  const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int *>(qc), base, 1);
  const __m256i shifted = _mm256_srlv_epi32(w, _mm256_slli_epi32(_mm256_sub_epi32(at, base), 3));
  const __m256i mask = _mm256_set1_epi32(0xFF), bad = _mm256_set1_epi32(METOZ_QC_BAD);
  *west = as_mask(_mm256_cmpeq_epi32(_mm256_and_si256(shifted, mask), bad));
  *east = as_mask(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(shifted, 8), mask), bad));
}

// The corner values of both fields, QC-bad ones replaced by the fill value,
// and whether every corner of a lane lies in the valid range (a NaN does
// not).  When every lane's two columns are adjacent, as inside the grid, a
// row's two corners come in one read: one 32-bit gather brings their QC
// bytes, and for 16-bit fields their values; for float fields one 64-bit
// gather per four lanes does.  Corners 4 and 1 share row a (at[3] + 1 ==
// at[0]), corners 3 and 2 row b (at[2] + 1 == at[1]).  kField16: 16-bit
// fields.
template <bool kField16, bool kClim>
inline __m256 corner_values(const LaneRequest &rq, const __m256i *at, bool pairs, __m256 *g1,
                            __m256 *g2) {
  const int32_t points = rq.nlat * rq.nlon;
  const auto *f1 = rq.field1, *f2 = rq.field2;
  if (kField16 && pairs) {
    const auto *o1 = static_cast<const int16_t *>(f1), *o2 = static_cast<const int16_t *>(f2);
    gather_int16_pair(o1, at[3], &g1[3], &g1[0]);
    gather_int16_pair(o1, at[2], &g1[2], &g1[1]);
    if (!kClim) {
      gather_int16_pair(o2, at[3], &g2[3], &g2[0]);
      gather_int16_pair(o2, at[2], &g2[2], &g2[1]);
    }
  } else if (pairs) {
    const auto *o1 = static_cast<const float *>(f1), *o2 = static_cast<const float *>(f2);
    gather_float_pair(o1, at[3], &g1[3], &g1[0]);
    gather_float_pair(o1, at[2], &g1[2], &g1[1]);
    if (!kClim) {
      gather_float_pair(o2, at[3], &g2[3], &g2[0]);
      gather_float_pair(o2, at[2], &g2[2], &g2[1]);
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      if (kField16) {
        const __m256i last_word = _mm256_set1_epi32(points - 2);
        g1[k] = gather_int16(static_cast<const int16_t *>(f1), at[k], last_word);
        if (!kClim) g2[k] = gather_int16(static_cast<const int16_t *>(f2), at[k], last_word);
      } else {
        g1[k] = gather(static_cast<const float *>(f1), at[k]);
        if (!kClim) g2[k] = gather(static_cast<const float *>(f2), at[k]);
      }
    }
  }
  if (!kClim) {
    // Each time's QC-bad corners take the fill value; a time without a QC
    // array holds them as values outside the range already.
    const __m256i last_word = _mm256_set1_epi32(points - 4);
    const __m256 fill = _mm256_set1_ps(rq.fill);
    const auto mark = [&](const unsigned char *qc, __m256 *g) {
      if (qc == nullptr) return;
      __m256 bad[4];
      if (pairs) {
        qc_bad_pair(qc, at[3], last_word, &bad[3], &bad[0]);
        qc_bad_pair(qc, at[2], last_word, &bad[2], &bad[1]);
      } else {
        for (int k = 0; k < 4; ++k) bad[k] = qc_bad(qc, at[k], last_word);
      }
      for (int k = 0; k < 4; ++k) g[k] = select8(bad[k], fill, g[k]);
    };
    mark(rq.qc1, g1);
    mark(rq.qc2, g2);
  }
  const __m256 lo = _mm256_set1_ps(rq.lo), hi = _mm256_set1_ps(rq.hi);
  __m256 good = all_lanes();
  for (int k = 0; k < 4; ++k) {
    good = _mm256_and_ps(good, in_range(g1[k], lo, hi));
    if (!kClim) good = _mm256_and_ps(good, in_range(g2[k], lo, hi));
  }
  return good;
}

// Eight 16-bit flags, 1 where the mask is set.
inline void store_flags(int16_t *flag, __m256 mask) {
  const __m256i bits = _mm256_and_si256(_mm256_castps_si256(mask), _mm256_set1_epi32(1));
  _mm_storeu_si128(
      reinterpret_cast<__m128i *>(flag),
      _mm_packs_epi32(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1)));
}

// Whether each lane lies in one of the placement's intervals.
inline __m256 placed8(const LaneRequest &rq, __m256 v) {
  __m256 in = _mm256_setzero_ps();
  for (int32_t k = 0; k < rq.lon_intervals; ++k)
    in = _mm256_or_ps(in, in_range(v, _mm256_set1_ps(rq.lon_lo[k]), _mm256_set1_ps(rq.lon_hi[k])));
  return in;
}

// The placed longitude of lanes outside interval 0 (`inside`), as
// placed_longitude gives it for a longitude within a turn of 0: itself when
// some interval holds it, else the first of lam - 360, lam + 360, lam - 720,
// lam + 720 that one holds (each sum rounded once, as there), else itself.
// Lanes further out keep their longitude unless it is placed as it is.
inline __m256 place8(const LaneRequest &rq, __m256 lam, __m256 inside) {
  __m256 open = _mm256_andnot_ps(_mm256_or_ps(inside, placed8(rq, lam)), all_lanes());
  open = _mm256_and_ps(open, _mm256_cmp_ps(abs8(lam), _mm256_set1_ps(360.0f), _CMP_LT_OQ));
  __m256 out = lam;
  for (const float turns : {-360.0f, 360.0f, -720.0f, 720.0f}) {
    if (_mm256_movemask_ps(open) == 0) break;
    const __m256 candidate = _mm256_add_ps(lam, _mm256_set1_ps(turns));
    const __m256 hit = _mm256_and_ps(open, placed8(rq, candidate));
    out = select8(hit, candidate, out);
    open = _mm256_andnot_ps(hit, open);
  }
  return out;
}

// Where eight pixels lie in the grid, the same for every field of the call:
// their corners, the cell geometry, the time weights, and the mask (bit l
// for lane l) of the lanes that need the scalar steps.
struct Location8 {
  __m256i at[4];  // grid index of corners 1 to 4
  bool pairs;     // every lane's two columns adjacent: a row's corners share a word
  Geometry8 geo;
  __m256 space_only;   // lanes answered from the first time alone
  Weights4 low, high;  // time weights of lanes 0-3 and 4-7
  int scalar;
};

template <bool kClim, bool kFixed>
inline Location8 locate8(const LaneRequest &rq, __m256 phi, __m256 pixel_lam) {
  const int32_t nlat = rq.nlat, nlon = rq.nlon;
  const float *lat = rq.lat, *lon = rq.lon;
  Location8 loc;

  // Longitudes outside the grid's span are moved a whole turn first.
  const __m256 lon_lo = _mm256_set1_ps(rq.lon_lo[0]), lon_hi = _mm256_set1_ps(rq.lon_hi[0]);
  const __m256 inside = in_range(pixel_lam, lon_lo, lon_hi);
  const __m256 lam = _mm256_movemask_ps(inside) == 0xFF ? pixel_lam : place8(rq, pixel_lam, inside);
  // Positions the edge rules answer go to the scalar steps (NaN fails every
  // test): impossible ones, and longitudes left outside the span.
  const __m256 possible =
      _mm256_and_ps(in_range(phi, _mm256_set1_ps(rq.lat_lo), _mm256_set1_ps(rq.lat_hi)),
                    _mm256_cmp_ps(abs8(pixel_lam), _mm256_set1_ps(rq.lon_bound), _CMP_LT_OQ));
  __m256 scalar =
      _mm256_andnot_ps(_mm256_and_ps(possible, in_range(lam, lon_lo, lon_hi)), all_lanes());
  // Rows: inside the latitudes the direct index; outside the first row for a
  // positive latitude, else the last, for both of the cell's rows.
  const AxisPair r = axis_pair<true>(lat, nlat, rq.lat_origin, rq.lat_per_step, phi);
  const __m256 inside_rows =
      _mm256_and_ps(_mm256_cmp_ps(phi, _mm256_set1_ps(lat[0]), _CMP_LE_OQ),
                    _mm256_cmp_ps(phi, _mm256_set1_ps(lat[nlat - 1]), _CMP_GE_OQ));
  const __m256 north = _mm256_cmp_ps(phi, _mm256_setzero_ps(), _CMP_GT_OQ);
  const __m256i clamped_row = select8i(north, _mm256_setzero_si256(), _mm256_set1_epi32(nlat - 1));
  const __m256 clamped_lat = select8(north, _mm256_set1_ps(lat[0]), _mm256_set1_ps(lat[nlat - 1]));
  const __m256i ja = select8i(inside_rows, r.k, clamped_row);
  const __m256i jb =
      select8i(inside_rows, _mm256_add_epi32(r.k, _mm256_set1_epi32(1)), clamped_row);
  const __m256 lat_a = select8(inside_rows, r.node0, clamped_lat);
  const __m256 lat_b = select8(inside_rows, r.node1, clamped_lat);
  scalar = _mm256_or_ps(scalar, _mm256_andnot_ps(r.settled, inside_rows));

  // Columns: inside the direct index, ib = ia + 1; outside the wrap cell
  // (last column, first column) or the two nearest columns.
  const AxisPair c = axis_pair<false>(lon, nlon, rq.lon_origin, rq.lon_per_step, lam);
  const __m256 west = _mm256_cmp_ps(_mm256_set1_ps(lon[0]), lam, _CMP_GT_OQ);
  const __m256 east = _mm256_cmp_ps(lam, _mm256_set1_ps(lon[nlon - 1]), _CMP_GT_OQ);
  const __m256 outside = _mm256_or_ps(west, east);
  scalar =
      _mm256_or_ps(scalar, _mm256_andnot_ps(outside, _mm256_andnot_ps(c.settled, all_lanes())));
  const bool wraps = rq.global || rq.daily_maps;
  __m256i ia = c.k, ib = _mm256_add_epi32(c.k, _mm256_set1_epi32(1));
  __m256 lon_w = c.node0, lon_e = c.node1;  // lon[ia], lon[ib]
  __m256 wrapped = _mm256_setzero_ps();
  if (wraps) {
    wrapped = outside;
    ia = select8i(outside, _mm256_set1_epi32(nlon - 1), ia);
    ib = select8i(outside, _mm256_setzero_si256(), ib);
    lon_w = select8(outside, _mm256_set1_ps(lon[nlon - 1]), lon_w);
    lon_e = select8(outside, _mm256_set1_ps(lon[0]), lon_e);
  } else {
    ia = select8i(west, _mm256_setzero_si256(), select8i(east, _mm256_set1_epi32(nlon - 1), ia));
    ib = select8i(west, _mm256_set1_epi32(1), select8i(east, _mm256_set1_epi32(nlon - 2), ib));
    lon_w =
        select8(west, _mm256_set1_ps(lon[0]), select8(east, _mm256_set1_ps(lon[nlon - 1]), lon_w));
    lon_e =
        select8(west, _mm256_set1_ps(lon[1]), select8(east, _mm256_set1_ps(lon[nlon - 2]), lon_e));
  }
  const __m256 west_of_0 = _mm256_cmp_ps(lam, _mm256_setzero_ps(), _CMP_LT_OQ);
  // Longitude-dependent maps are not interpolated across the wrap: the edge
  // column on the pixel's side stands for the whole cell.
  __m256i ia_at = ia, ib_at = ib;
  if (rq.ozone && rq.daily_maps) {
    const __m256i edge = select8i(west_of_0, ib, ia);
    ia_at = select8i(wrapped, edge, ia);
    ib_at = select8i(wrapped, edge, ib);
  }
  // Dateline shift of a wrapped cell: its columns onto the pixel's side.
  if (wraps) {
    const __m256 turn = _mm256_set1_ps(360.0f), zero = _mm256_setzero_ps();
    auto shift = [&](__m256 col) {
      const __m256 lowered =
          select8(_mm256_cmp_ps(col, zero, _CMP_GT_OQ), _mm256_sub_ps(col, turn), col);
      const __m256 raised =
          select8(_mm256_cmp_ps(col, zero, _CMP_LT_OQ), _mm256_add_ps(col, turn), col);
      return select8(wrapped, select8(west_of_0, lowered, raised), col);
    };
    lon_e = shift(lon_e);
    lon_w = shift(lon_w);
  }

  // Corners 1 to 4: (ja, ib), (jb, ib), (jb, ia), (ja, ia).
  const __m256i width = _mm256_set1_epi32(nlon);
  const __m256i row_a = _mm256_mullo_epi32(ja, width), row_b = _mm256_mullo_epi32(jb, width);
  loc.at[0] = _mm256_add_epi32(row_a, ib_at);
  loc.at[1] = _mm256_add_epi32(row_b, ib_at);
  loc.at[2] = _mm256_add_epi32(row_b, ia_at);
  loc.at[3] = _mm256_add_epi32(row_a, ia_at);
  loc.pairs = _mm256_movemask_ps(as_mask(_mm256_cmpeq_epi32(
                  ib_at, _mm256_add_epi32(ia_at, _mm256_set1_epi32(1))))) == 0xFF;
  Geometry8 &geo = loc.geo;
  geo.xp = fold8(_mm256_sub_ps(lam, lon_e));
  geo.yp = _mm256_sub_ps(phi, lat_a);
  geo.dx = fold8(_mm256_sub_ps(lon_w, lon_e));
  geo.dy = _mm256_sub_ps(lat_b, lat_a);
  geo.dd = _mm256_mul_ps(geo.dy, geo.dx);
  const __m256 tiny = _mm256_set1_ps(kTiny);
  geo.flat_x = _mm256_cmp_ps(abs8(geo.dx), tiny, _CMP_LE_OQ);
  geo.flat_y = _mm256_cmp_ps(abs8(geo.dy), tiny, _CMP_LE_OQ);
  geo.flat_xy = _mm256_cmp_ps(abs8(geo.dd), tiny, _CMP_LE_OQ);

  loc.space_only = _mm256_setzero_ps();
  if (!kClim) {
    if (kFixed) {
      loc.space_only = rq.fixed_space_only ? all_lanes() : _mm256_setzero_ps();
    } else {
      loc.low = weights4(rq, low4(lam));
      loc.high = weights4(rq, high4(lam));
      loc.space_only =
          _mm256_set_m128(narrow_mask(loc.high.space_only), narrow_mask(loc.low.space_only));
    }
  }
  loc.scalar = _mm256_movemask_ps(scalar);
  return loc;
}

// One field of eight located pixels: writes all eight outputs.  kField16:
// 16-bit fields.
template <bool kField16, bool kClim, bool kFixed>
inline void field8(const LaneRequest &rq, const Location8 &loc, float *value, float *diff,
                   int16_t *flag) {
  const __m256 lo = _mm256_set1_ps(rq.lo), hi = _mm256_set1_ps(rq.hi);
  __m256 g1[4], g2[4];
  const __m256 good = corner_values<kField16, kClim>(rq, loc.at, loc.pairs, g1, g2);
  const bool any_bad = _mm256_movemask_ps(good) != 0xFF;
  const Geometry8 &geo = loc.geo;
  const __m256 dflt = _mm256_set1_ps(rq.dflt);
  const Space8 sp1 = space8(g1, geo, lo, hi, dflt, any_bad);
  const __m256 s1 = sp1.value;
  if (kClim) {
    _mm256_storeu_ps(value, s1);
    _mm256_storeu_ps(diff, _mm256_setzero_ps());
    store_flags(flag, sp1.all_bad);
    return;
  }
  const Space8 sp2 = space8(g2, geo, lo, hi, dflt, any_bad);
  const __m256 s2 = sp2.value;

  // The time blend: validity of both spatial values, the weighted sum in
  // double precision, the absolute difference in single precision.
  __m256 blend;
  if (kFixed) {
    const __m256d w1 = _mm256_set1_pd(rq.fixed_w1), w2 = _mm256_set1_pd(rq.fixed_w2);
    blend =
        _mm256_set_m128(blend4(high4(s1), high4(s2), w1, w2), blend4(low4(s1), low4(s2), w1, w2));
  } else {
    blend = _mm256_set_m128(blend4(high4(s1), high4(s2), loc.high.w1, loc.high.w2),
                            blend4(low4(s1), low4(s2), loc.low.w1, loc.low.w2));
  }
  const __m256 space_only = loc.space_only;
  const __m256 ok1 = in_range(s1, lo, hi), ok2 = in_range(s2, lo, hi);
  const __m256 both = _mm256_and_ps(ok1, ok2);
  const __m256 out = select8(both, blend, select8(ok1, s1, select8(ok2, s2, dflt)));
  const __m256 dif = _mm256_and_ps(both, abs8(_mm256_sub_ps(s1, s2)));
  _mm256_storeu_ps(value, select8(space_only, s1, out));
  _mm256_storeu_ps(diff, _mm256_andnot_ps(space_only, dif));
  // The flag: no usable corner at the first time, or, unless the pixel is
  // answered from the first time alone, at the second.
  store_flags(flag, _mm256_or_ps(sp1.all_bad, _mm256_andnot_ps(space_only, sp2.all_bad)));
}

// Every field of the call for eight located pixels, each field's outputs at
// its own offset `at`.
template <bool kClim, bool kFixed>
inline void fields8(const LaneRequest *rq, const LaneOutput *out, size_t nfields,
                    const Location8 &loc, size_t at) {
  for (size_t f = 0; f < nfields; ++f) {
    const LaneRequest &r = rq[f];
    float *v = out[f].value + at, *d = out[f].diff + at;
    int16_t *fl = out[f].flag + at;
    if (r.field16)
      field8<true, kClim, kFixed>(r, loc, v, d, fl);
    else
      field8<false, kClim, kFixed>(r, loc, v, d, fl);
  }
}

inline size_t hand_back(int mask, size_t p, size_t count, uint32_t *scalar) {
  for (; mask != 0; mask &= mask - 1)
    scalar[count++] =
        static_cast<uint32_t>(p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))));
  return count;
}

template <bool kClim, bool kFixed>
size_t all_groups(const LaneRequest *rq, const LaneOutput *out, size_t nfields,
                  const float *pix_lat, const float *pix_lon, size_t n, uint32_t *scalar) {
  size_t count = 0;
  size_t p = 0;
  for (; p + 8 <= n; p += 8) {
    const Location8 loc =
        locate8<kClim, kFixed>(rq[0], _mm256_loadu_ps(pix_lat + p), _mm256_loadu_ps(pix_lon + p));
    fields8<kClim, kFixed>(rq, out, nfields, loc, p);
    count = hand_back(loc.scalar, p, count, scalar);
  }
  if (p < n) {
    // The last pixels, padded with copies of the first of them.
    const size_t rest = n - p;
    alignas(32) float la[8], lo[8], v[8], d[8];
    alignas(16) int16_t f[8];
    for (size_t l = 0; l < 8; ++l) {
      la[l] = pix_lat[p + (l < rest ? l : 0)];
      lo[l] = pix_lon[p + (l < rest ? l : 0)];
    }
    const Location8 loc = locate8<kClim, kFixed>(rq[0], _mm256_load_ps(la), _mm256_load_ps(lo));
    for (size_t k = 0; k < nfields; ++k) {
      const LaneOutput tail{v, d, f};
      fields8<kClim, kFixed>(&rq[k], &tail, 1, loc, 0);
      for (size_t l = 0; l < rest; ++l) {
        out[k].value[p + l] = v[l];
        out[k].diff[p + l] = d[l];
        out[k].flag[p + l] = f[l];
      }
    }
    count = hand_back(loc.scalar & ((1 << rest) - 1), p, count, scalar);
  }
  return count;
}

}  // namespace

size_t avx2_lanes_fields(const LaneRequest *rq, const LaneOutput *out, size_t nfields,
                         const float *pix_lat, const float *pix_lon, size_t n, uint32_t *scalar) {
  if (nfields == 0) return 0;
  if (rq[0].climatology)
    return all_groups<true, true>(rq, out, nfields, pix_lat, pix_lon, n, scalar);
  return rq[0].fixed_offsets
             ? all_groups<false, true>(rq, out, nfields, pix_lat, pix_lon, n, scalar)
             : all_groups<false, false>(rq, out, nfields, pix_lat, pix_lon, n, scalar);
}

size_t avx2_lanes(const LaneRequest &rq, const float *pix_lat, const float *pix_lon, size_t n,
                  float *value, float *diff, int16_t *flag, uint32_t *scalar) {
  const LaneOutput out{value, diff, flag};
  return avx2_lanes_fields(&rq, &out, 1, pix_lat, pix_lon, n, scalar);
}

}  // namespace metoz::interp
