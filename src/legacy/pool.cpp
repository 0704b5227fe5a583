/*
 * Allocates the pool's nine blocks together, frees them with the pool, and turns a parameter code
 * into its two grid blocks by offsets into the shared buffers. obtain has to run before the block
 * lookups, which compute from pointers that are null until then.
 */
#include "legacy/pool.hpp"

#include <cstdlib>
#include <initializer_list>

#include "genutil.h"

namespace metoz {
namespace {

template <typename T>
T *obtain_block(std::size_t bytes, const char *label) {
  return static_cast<T *>(allocateMemory(bytes, label));
}

// Non-ozone parameters sit at position k = code for 0..3 and 4 for rel_hum.
int uvpph_position(int parm) { return parm == 5 ? 4 : parm; }

}  // namespace

Pool::~Pool() {
  for (void *block :
       {static_cast<void *>(qc_buf), static_cast<void *>(uvpph_buf),
        static_cast<void *>(c_uvpph_lat), static_cast<void *>(c_uvpph_lon),
        static_cast<void *>(nrt_uvpph_lat), static_cast<void *>(nrt_uvpph_lon),
        static_cast<void *>(oz_lat), static_cast<void *>(oz_lon), static_cast<void *>(oz_buf)}) {
    // A pool that never obtained its blocks passes nulls here, which free ignores.
    std::free(block);
  }
}

void Pool::obtain() {
  // Only qc_buf is tested, so later calls return at once and the resident data stays in place.
  if (qc_buf != nullptr) return;
  qc_buf = obtain_block<unsigned char>(12 * kGridUnit, "qc_buf");
  uvpph_buf = obtain_block<float>(10 * kGridUnit * sizeof(float), "uvpph_buf");
  c_uvpph_lat = obtain_block<float>(kMaxLat * sizeof(float), "c_uvpph_lat");
  c_uvpph_lon = obtain_block<float>(kMaxLon * sizeof(float), "c_uvpph_lon");
  nrt_uvpph_lat = obtain_block<float>(kMaxLat * sizeof(float), "nrt_uvpph_lat");
  nrt_uvpph_lon = obtain_block<float>(kMaxLon * sizeof(float), "nrt_uvpph_lon");
  oz_lat = obtain_block<float>(kMaxLat * sizeof(float), "oz_lat");
  oz_lon = obtain_block<float>(kMaxLon * sizeof(float), "oz_lon");
  oz_buf = obtain_block<int16_t>(2 * kGridUnit * sizeof(int16_t), "oz_buf");
}

void *Pool::first_block(int parm) const {
  if (parm == 4) return oz_buf;
  return uvpph_buf + static_cast<std::size_t>(uvpph_position(parm)) * kGridUnit;
}

void *Pool::second_block(int parm) const {
  if (parm == 4) return oz_buf + kGridUnit;
  // Code 5 sits at position 4, so its second block is unit 9, the last of the ten; code 3 gives
  // unit 8.
  return uvpph_buf + static_cast<std::size_t>(uvpph_position(parm) + 5) * kGridUnit;
}

}  // namespace metoz
