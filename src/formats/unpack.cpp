/*
 * Turns one grid of stored numbers into float values and a parallel array of QC flags, reversing
 * the row order when asked. unpack_step picks the path by element type: integers of at most 16
 * bits go through a lookup table, other types are tested and converted point by point. Both paths
 * share BadTest, convert and for_each_row, and keep no state between calls.
 */
#include "formats/unpack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "metoz.h"

namespace metoz::formats {

namespace {

constexpr float kBadValue = std::numeric_limits<float>::quiet_NaN();

// The test of one stored number, with up to two fill or missing values held
// apart so that the loop over a row stays free of inner loops.
struct BadTest {
  // An absent missing value is held as NaN, which equals nothing, so the comparison needs no count
  // of the values present.
  double m0, m1;
  std::vector<double> more;
  double lo, hi;

  // The third and later missing values go to `more`; with two or fewer the range is end to end,
  // and the vector stays empty.
  explicit BadTest(const Packing &p)
      : m0(p.missing.size() > 0 ? p.missing[0] : std::numeric_limits<double>::quiet_NaN()),
        m1(p.missing.size() > 1 ? p.missing[1] : std::numeric_limits<double>::quiet_NaN()),
        more(p.missing.size() > 2 ? p.missing.begin() + 2 : p.missing.end(), p.missing.end()),
        lo(p.valid_min),
        hi(p.valid_max) {}

  bool operator()(double r) const {
    // Both limits are inclusive. The range test is written as a negation because comparisons with
    // NaN are false: `r < lo || r > hi` would let a NaN through.
    bool bad = r == m0 || r == m1 || !(r >= lo && r <= hi);  // NaN fails the range
    for (double m : more) bad = bad || r == m;
    return bad;
  }
};

// Works in double and narrows once at the end. With scale 0.5, offset 10, multiply 1 and divide 4,
// a stored 100 becomes (50 + 10) * 1 / 4 = 15.
float convert(double r, const Packing &p) {
  return static_cast<float>((r * p.scale + p.offset) * p.multiply / p.divide);
}

// Hands each stored row with the output row it becomes (the last first when
// the file stores its rows from the south) to `row_fn(in, values, qc, nlon)`.
template <class T, class RowFn>
void for_each_row(std::span<const T> raw, int32_t nlat, int32_t nlon, bool flip,
                  std::span<float> values, std::span<unsigned char> qc, RowFn row_fn) {
  // Widened first, so that the products of row and column counts below are formed in size_t and
  // not in 32 bits.
  const auto cols = static_cast<std::size_t>(nlon);
  for (int32_t row = 0; row < nlat; ++row) {
    // With flip and nlat 3, stored rows 0, 1, 2 go to output rows 2, 1, 0.
    const auto out_row = static_cast<std::size_t>(flip ? nlat - 1 - row : row);
    // Nothing here checks the spans: raw, values and qc must each hold at least nlat * nlon
    // elements.
    row_fn(raw.data() + static_cast<std::size_t>(row) * cols, values.data() + out_row * cols,
           qc.data() + out_row * cols, cols);
  }
}

// Types of at most 16 bits: every stored number's value and badness once,
// then a lookup per point.
template <class T>
void unpack_by_table(std::span<const T> raw, int32_t nlat, int32_t nlon, bool flip,
                     const Packing &packing, std::span<float> values,
                     std::span<unsigned char> qc) {
  // The smallest value of T is the table's origin, so signed types get indexes from zero: for
  // int8_t, -128 is entry 0 and 127 is entry 255.
  constexpr int64_t lowest = std::numeric_limits<T>::min();
  constexpr std::size_t count = std::size_t{1} << (8 * sizeof(T));
  std::vector<float> table(count);
  const BadTest bad(packing);
  for (std::size_t k = 0; k < count; ++k) {
    // The missing values and the valid range apply to the number as stored, before scale and
    // offset.
    const double r = static_cast<double>(lowest + static_cast<int64_t>(k));
    table[k] = bad(r) ? kBadValue : convert(r, packing);
  }
  for_each_row(raw, nlat, nlon, flip, values, qc,
               [&](const T *in, float *v, unsigned char *q, std::size_t cols) {
                 for (std::size_t i = 0; i < cols; ++i) {
                   const float x =
                       table[static_cast<std::size_t>(static_cast<int64_t>(in[i]) - lowest)];
                   v[i] = x;
                   // NaN is the one value that differs from itself, so the table needs no second
                   // array for the flags.
                   q[i] = x != x ? METOZ_QC_BAD : 0;
                 }
               });
}

// For 32-bit integers a table would need 2^32 entries, and floating-point numbers cannot index
// one, so these types are tested at every point.
template <class T>
void unpack_directly(std::span<const T> raw, int32_t nlat, int32_t nlon, bool flip,
                     const Packing &packing, std::span<float> values,
                     std::span<unsigned char> qc) {
  const BadTest bad(packing);
  for_each_row(raw, nlat, nlon, flip, values, qc,
               [&](const T *in, float *v, unsigned char *q, std::size_t cols) {
                 for (std::size_t i = 0; i < cols; ++i) {
                   const double r = static_cast<double>(in[i]);
                   const bool b = bad(r);
                   v[i] = b ? kBadValue : convert(r, packing);
                   q[i] = b ? METOZ_QC_BAD : 0;
                 }
               });
}

}  // namespace

template <class T>
void unpack_step(std::span<const T> raw, int32_t nlat, int32_t nlon, bool rows_south_first,
                 const Packing &packing, std::span<float> values, std::span<unsigned char> qc) {
  // Decided at compile time, so the table code is not instantiated for the wider types, whose
  // table would be unusable.
  if constexpr (std::is_integral_v<T> && sizeof(T) <= 2) {
    unpack_by_table(raw, nlat, nlon, rows_south_first, packing, values, qc);
  } else {
    unpack_directly(raw, nlat, nlon, rows_south_first, packing, values, qc);
  }
}

// The template's body is in this source file, so other source files can link only to the element
// types instantiated below; a new type needs its own entry.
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
template void unpack_step<double>(std::span<const double>, int32_t, int32_t, bool,
                                  const Packing &, std::span<float>, std::span<unsigned char>);

}  // namespace metoz::formats
