#include "sources/cf/unpack.hpp"

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "metoz.h"

namespace metoz::formats {

namespace {

constexpr float kBadValue = std::numeric_limits<float>::quiet_NaN();

// (stored * scale + offset) * multiply / divide as one affine map, so that
// a point costs one multiplication and one addition in double before its
// single rounding to float.  With no unit conversion (multiply and divide
// 1) it is exactly the CF unpacking.
struct Affine {
  double gain, bias;
};

Affine affine_of(const Packing &p) {
  const double factor = p.multiply / p.divide;
  return {p.scale * factor, p.offset * factor};
}

// Which stored numbers are bad, in the stored type: the valid range and up
// to two fill or missing values (the common case) tested in the loop, any
// further ones after it.  A fill value that no number of the type can equal
// (a fraction, or out of the type's range) is dropped.
template <class T>
struct Marks {
  T lo, hi;
  T m0{}, m1{};
  bool has0 = false, has1 = false;
  std::vector<T> more;

  explicit Marks(const Packing &p) {
    if constexpr (std::is_integral_v<T>) {
      constexpr double tmin = static_cast<double>(std::numeric_limits<T>::min());
      constexpr double tmax = static_cast<double>(std::numeric_limits<T>::max());
      lo = p.valid_min <= tmin ? std::numeric_limits<T>::min()
                               : static_cast<T>(std::min(std::ceil(p.valid_min), tmax));
      hi = p.valid_max >= tmax ? std::numeric_limits<T>::max()
                               : static_cast<T>(std::max(std::floor(p.valid_max), tmin));
      if (std::ceil(p.valid_min) > tmax || std::floor(p.valid_max) < tmin ||
          p.valid_min > p.valid_max) {
        lo = std::numeric_limits<T>::max();  // nothing is valid
        hi = std::numeric_limits<T>::min();
      }
      for (double m : p.missing) {
        if (m == std::floor(m) && m >= tmin && m <= tmax) add(static_cast<T>(m));
      }
    } else {
      lo = static_cast<T>(p.valid_min);
      hi = static_cast<T>(p.valid_max);
      for (double m : p.missing) add(static_cast<T>(m));
    }
  }

  void add(T m) {
    if (!has0) {
      m0 = m;
      has0 = true;
    } else if (!has1) {
      m1 = m;
      has1 = true;
    } else {
      more.push_back(m);
    }
  }
};

// Hands each stored row with the output row it becomes (the last first when
// the file stores its rows from the south) to `row_fn(in, values, qc, nlon)`.
template <class T, class RowFn>
void for_each_row(std::span<const T> raw, int32_t nlat, int32_t nlon, bool flip,
                  std::span<float> values, std::span<unsigned char> qc, RowFn row_fn) {
  const auto cols = static_cast<std::size_t>(nlon);
  for (int32_t row = 0; row < nlat; ++row) {
    const auto out_row = static_cast<std::size_t>(flip ? nlat - 1 - row : row);
    row_fn(raw.data() + static_cast<std::size_t>(row) * cols, values.data() + out_row * cols,
           qc.data() + out_row * cols, cols);
  }
}

// What the loop over a row needs, held by value so that the QC bytes it
// writes (which may alias anything) do not make it load them anew.
template <class T>
struct RowConstants {
  T lo, hi, m0, m1;
  bool has0, has1;
  double gain, bias;
};

// Values and QC bytes in one loop on vectors, without branches; returns
// whether any point is bad.
template <class T>
[[gnu::always_inline]] inline unsigned char convert_row(const T *in, float *v, unsigned char *q,
                                                        std::size_t cols, const RowConstants<T> k) {
  unsigned char any = 0;
  for (std::size_t i = 0; i < cols; ++i) {
    const T r = in[i];
    v[i] = static_cast<float>(static_cast<double>(r) * k.gain + k.bias);
    // NaN fails the range test of floating types.
    const bool b = !(r >= k.lo) | !(r <= k.hi) | (k.has0 & (r == k.m0)) | (k.has1 & (r == k.m1));
    q[i] = static_cast<unsigned char>(b * METOZ_QC_BAD);
    any |= q[i];
  }
  return any;
}

// The stored numbers of ERA5-like files, by far the most common: on a
// processor with AVX2 the same operations run four doubles at a time (the
// same bits: no contraction, no other rounding).  Chosen when first called
// rather than by an indirect function resolved at load time, which the
// thread sanitizer's runtime cannot run before it is itself set up.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) unsigned char convert_row_int16_avx2(
    const int16_t *in, float *v, unsigned char *q, std::size_t cols,
    const RowConstants<int16_t> k) {
  return convert_row(in, v, q, cols, k);
}

unsigned char convert_row_int16(const int16_t *in, float *v, unsigned char *q, std::size_t cols,
                                const RowConstants<int16_t> k) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? convert_row_int16_avx2(in, v, q, cols, k) : convert_row(in, v, q, cols, k);
}
#else
unsigned char convert_row_int16(const int16_t *in, float *v, unsigned char *q, std::size_t cols,
                                const RowConstants<int16_t> k) {
  return convert_row(in, v, q, cols, k);
}
#endif

}  // namespace

template <class T>
void unpack_step(std::span<const T> raw, int32_t nlat, int32_t nlon, bool rows_south_first,
                 const Packing &packing, std::span<float> values, std::span<unsigned char> qc) {
  const Marks<T> bad(packing);
  const Affine a = affine_of(packing);
  const RowConstants<T> k{bad.lo, bad.hi, bad.m0, bad.m1, bad.has0, bad.has1, a.gain, a.bias};
  for_each_row(raw, nlat, nlon, rows_south_first, values, qc,
               [&](const T *in, float *v, unsigned char *q, std::size_t cols) {
                 unsigned char any = 0;
                 if constexpr (std::is_same_v<T, int16_t>)
                   any = convert_row_int16(in, v, q, cols, k);
                 else
                   any = convert_row(in, v, q, cols, k);
                 // Only in a row that has bad points: NaN where the QC byte
                 // is bad.
                 if (any != 0) {
                   for (std::size_t i = 0; i < cols; ++i)
                     if (q[i] != 0) v[i] = kBadValue;
                 }
                 for (T m : bad.more) {
                   for (std::size_t i = 0; i < cols; ++i) {
                     if (in[i] == m) {
                       v[i] = kBadValue;
                       q[i] = METOZ_QC_BAD;
                     }
                   }
                 }
               });
}

template void unpack_step<int8_t>(std::span<const int8_t>, int32_t, int32_t, bool, const Packing &,
                                  std::span<float>, std::span<unsigned char>);
template void unpack_step<uint8_t>(std::span<const uint8_t>, int32_t, int32_t, bool,
                                   const Packing &, std::span<float>, std::span<unsigned char>);
template void unpack_step<int16_t>(std::span<const int16_t>, int32_t, int32_t, bool,
                                   const Packing &, std::span<float>, std::span<unsigned char>);
template void unpack_step<uint16_t>(std::span<const uint16_t>, int32_t, int32_t, bool,
                                    const Packing &, std::span<float>, std::span<unsigned char>);
template void unpack_step<int32_t>(std::span<const int32_t>, int32_t, int32_t, bool,
                                   const Packing &, std::span<float>, std::span<unsigned char>);
template void unpack_step<uint32_t>(std::span<const uint32_t>, int32_t, int32_t, bool,
                                    const Packing &, std::span<float>, std::span<unsigned char>);
template void unpack_step<float>(std::span<const float>, int32_t, int32_t, bool, const Packing &,
                                 std::span<float>, std::span<unsigned char>);
template void unpack_step<double>(std::span<const double>, int32_t, int32_t, bool, const Packing &,
                                  std::span<float>, std::span<unsigned char>);

}  // namespace metoz::formats
