// resiz_anc: an ozone field and its QC array brought, in place, onto another
// longitude grid.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/conversions.hpp"
#include "common/err_msg.hpp"
#include "common/limits.hpp"
#include "common/report.hpp"
#include "metoz.h"
#include "sources/hdf4/resample.hpp"

namespace {

constexpr metoz::Routine kResizAnc("resiz_anc");

using metoz::kQcBad;

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

// A blended value truncated toward zero and stored in 16 bits, as the store
// of an integer into a 16-bit value keeps its low 16 bits (only possible out
// of range when extrapolating).  Values beyond 32 bits saturate and NaN gives
// 0 first, so that the conversion is always defined.
int16_t to_int16(float v) { return metoz::trunc_to_i16_bits(v); }

struct Neighbours {
  int32_t j, k;
  float f;  // weight of column k
};

// Whole old-column count of a position, truncated toward zero; positions
// further than any real grid reaches saturate, so that neither this nor the
// column before it overflows.
int64_t columns_of(double x) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (x >= kLimit) return static_cast<int64_t>(kLimit);
  if (x <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(x);
}

// Old columns j and k around new longitude lon, on an evenly spaced old grid
// that wraps round: a position less than one step west of the first column
// or in the last interval falls between the last column and the first.  A
// position a whole turn or more past the end wraps round the row again.
Neighbours neighbours(float lon, float lon0, float dlon, int32_t old_nlon) {
  const float x = (lon - lon0) / dlon;
  const int64_t k = columns_of(static_cast<double>(x) + 1.0);
  const int64_t j = k - 1;
  const float f = x - static_cast<float>(j);
  if (j < 0) return {old_nlon - 1, 0, f};
  const auto jw = static_cast<int32_t>(j % old_nlon);
  return {jw, (jw + 1) % old_nlon, f};
}

}  // namespace

namespace metoz::hdf {

namespace {
void *system_storage(std::size_t bytes) { return std::malloc(bytes); }
}  // namespace

void *(*resample_storage)(std::size_t bytes) = system_storage;

bool resample_longitudes(int16_t *data, unsigned char *qc, int32_t nlat, int32_t old_nlon,
                         int32_t new_nlon, const float *old_lon, const float *new_lon) {
  if (nlat <= 0 || old_nlon <= 0) return true;  // no old values to resample from
  const std::size_t count = static_cast<std::size_t>(nlat) * static_cast<std::size_t>(old_nlon);
  std::unique_ptr<int16_t, FreeDeleter> old_data(
      static_cast<int16_t *>(resample_storage(count * sizeof(int16_t))));
  std::unique_ptr<unsigned char, FreeDeleter> old_qc(
      static_cast<unsigned char *>(resample_storage(count)));
  if (!old_data || !old_qc) {
    // The field stays on its old grid.
    kResizAnc.fail(
        "Cannot obtain %zu bytes of temporary storage to bring an ozone field of %d "
        "longitudes onto %d longitudes",
        count * (sizeof(int16_t) + 1), old_nlon, new_nlon);
    return false;
  }
  std::memcpy(old_data.get(), data, count * sizeof(int16_t));
  std::memcpy(old_qc.get(), qc, count);

  const float lon0 = old_lon[0];
  // One old column, or a step that cannot place a position: every new column
  // takes the row's first old column.
  const float dlon = old_nlon >= 2 ? old_lon[1] - old_lon[0] : 0.0f;
  const bool placeable = dlon != 0.0f && std::isfinite(dlon);

  for (int32_t i = 0; i < new_nlon; ++i) {
    Neighbours n{0, 0, 0.0f};
    if (placeable && std::isfinite(new_lon[i])) n = neighbours(new_lon[i], lon0, dlon, old_nlon);
    for (int32_t r = 0; r < nlat; ++r) {
      const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(old_nlon);
      const int16_t vj = old_data.get()[row + n.j];
      const int16_t vk = old_data.get()[row + n.k];
      const bool bad_j = old_qc.get()[row + n.j] == kQcBad;
      const bool bad_k = old_qc.get()[row + n.k] == kQcBad;
      const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(new_nlon) + i;
      if (bad_j && bad_k) {
        data[at] = vj;
        qc[at] = kQcBad;
      } else if (bad_k) {
        data[at] = vj;
        qc[at] = 0;
      } else if (bad_j) {
        data[at] = vk;
        qc[at] = 0;
      } else {
        data[at] = to_int16(static_cast<float>(vj) * (1.0f - n.f) + static_cast<float>(vk) * n.f);
        qc[at] = 0;
      }
    }
  }
  return true;
}

}  // namespace metoz::hdf
