// The choice of the pixel loop's path: forced by a test or benchmark, or the
// best this processor runs, found once.
#include "numerics/lanes.hpp"

#include <atomic>

namespace metoz::interp {
namespace {

bool runs_avx2() {
#if defined(METOZ_AVX2_LANES)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool runs_sse2() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

PixelPath best_path() {
  if (runs_avx2()) return PixelPath::avx2;
  return runs_sse2() ? PixelPath::sse2 : PixelPath::scalar;
}

std::atomic<PixelPath> forced{PixelPath::automatic};

// One slot per path; a null slot means the pixel loop computes that path
// itself.  An AVX-512 kernel would take a slot of its own here.
struct LaneTable {
  LaneKernel scalar = nullptr;
  LaneKernel sse2 = nullptr;
#if defined(METOZ_AVX2_LANES)
  LaneKernel avx2 = avx2_lanes_fields;
#else
  LaneKernel avx2 = nullptr;
#endif
};
constexpr LaneTable kLanes{};

}  // namespace

bool force_pixel_path(PixelPath path) {
  if (path == PixelPath::avx2 && !runs_avx2()) return false;
  if (path == PixelPath::sse2 && !runs_sse2()) return false;
  forced.store(path, std::memory_order_relaxed);
  return true;
}

PixelPath pixel_path() {
  const PixelPath p = forced.load(std::memory_order_relaxed);
  return p == PixelPath::automatic ? best_path() : p;
}

LaneKernel lane_kernel() {
  switch (pixel_path()) {
    case PixelPath::avx2:
      return kLanes.avx2;
    case PixelPath::sse2:
      return kLanes.sse2;
    default:
      return kLanes.scalar;
  }
}

}  // namespace metoz::interp
