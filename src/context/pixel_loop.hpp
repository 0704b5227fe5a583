// The pixel loop of a context's request, on grids it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/grid.hpp"
#include "metoz_context.h"

namespace metoz::context {

// What one parameter of one run interpolates from: one grid (climatology, or
// one file in space only) or two, the second giving the coordinates, and the
// time-offset pairs of the two files.
struct LoopSource {
  int param = 0;
  bool climatology = false;
  const Grid *first = nullptr;
  const Grid *second = nullptr;
  double dt1[2] = {0.0, 0.0};
  double dt2[2] = {0.0, 0.0};
  int32_t toms_flag = -1;
};

// Interpolates pixels [begin, end) of lat/lon into the same elements of out.
void interpolate_pixels(const LoopSource &source, const float *lat, const float *lon,
                        std::size_t begin, std::size_t end, const metoz_output &out);

}  // namespace metoz::context
