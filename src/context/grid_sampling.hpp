// The pixel loop of a context's request, on grids it holds: the parameters
// that share a grid's coordinates and time offsets are located once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/grid.hpp"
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
  // Sources of equal `coordinates` have second grids of the same latitudes
  // and longitudes.
  std::size_t coordinates = 0;
  double dt1[2] = {0.0, 0.0};
  double dt2[2] = {0.0, 0.0};
  bool daily_maps = false;  // longitude-dependent daily ozone maps
};

// The parameters of a run, by their positions among the run's sources,
// grouped so that each group shares one location of its pixels.
std::vector<std::vector<std::size_t>> share_locations(std::span<const LoopSource> sources);

// Interpolates pixels [begin, end) of lat/lon for the parameters of `group`
// (positions in sources and outputs) into the same elements of their outputs.
void interpolate_group(std::span<const LoopSource> sources, std::span<const std::size_t> group,
                       const float *lat, const float *lon, std::size_t begin, std::size_t end,
                       const metoz_output *outputs);

// Folds the QC-bad points of a float field into its values as the pixel loop
// mends them (interp::fold_qc) and drops the QC array; 16-bit maps keep
// theirs (resampling reads it).
void fold_qc(Grid &g, int param);

}  // namespace metoz::context
