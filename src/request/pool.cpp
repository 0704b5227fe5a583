/*
 * Holds the grid buffers that outlive a request and hands out pointers into them by parameter
 * code. The blocks are obtained once and then reused, so obtain must run before the block
 * functions are used. Code 4 has its own 16-bit ozone buffer, while the other codes share one
 * float buffer.
 */
#include "request/pool.hpp"

#include "genutil.h"

namespace metoz::pool {

unsigned char *qc_buf = nullptr;
float *uvpph_buf = nullptr;
float *c_uvpph_lat = nullptr;
float *c_uvpph_lon = nullptr;
float *nrt_uvpph_lat = nullptr;
float *nrt_uvpph_lon = nullptr;
float *oz_lat = nullptr;
float *oz_lon = nullptr;
int16_t *oz_buf = nullptr;

int32_t oz_dims[2] = {0, 0};
int32_t c_uvpph_dims[2] = {0, 0};
int32_t nrt_uvpph_dims[2] = {0, 0};

void *parm_buf1 = nullptr;
void *parm_buf2 = nullptr;
float *lat_buf = nullptr;
float *lon_buf = nullptr;

int16_t error_flag = -1;

namespace {
template <typename T>
T *obtain_block(std::size_t bytes, const char *label) {
  return static_cast<T *>(allocateMemory(bytes, label));
}

// Non-ozone parameters sit at position k = code for 0..3 and 4 for rel_hum.
int uvpph_position(int parm) { return parm == 5 ? 4 : parm; }
}  // namespace

void obtain() {
  // qc_buf alone stands for all nine blocks, so it must not be set or cleared apart from the
  // others.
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

void *first_block(int parm) {
  if (parm == 4) return oz_buf;
  return uvpph_buf + static_cast<std::size_t>(uvpph_position(parm)) * kGridUnit;
}

void *second_block(int parm) {
  if (parm == 4) return oz_buf + kGridUnit;
  // The five second blocks follow the five first ones: code 0 gets units 0 and 5, code 5 gets
  // units 4 and 9.
  return uvpph_buf + static_cast<std::size_t>(uvpph_position(parm) + 5) * kGridUnit;
}

}  // namespace metoz::pool
