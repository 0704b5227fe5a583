// A grid read from a file: its coordinates, its field and, for near-real-time
// files, its QC array.  Published grids are immutable and shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace metoz::context {

struct Grid {
  int32_t nlat = 0, nlon = 0;
  std::vector<float> lat, lon;    // nlat decreasing, nlon increasing
  std::vector<float> values;      // nlat x nlon, row-major (all but the ozone maps)
  std::vector<int16_t> values16;  // nlat x nlon, row-major (ozone of the instrument maps)
  // nlat x nlon (near-real-time 16-bit maps); empty for a climatology and
  // for float fields, whose QC-bad points fold_qc has folded into the values.
  std::vector<unsigned char> qc;

  const void *field() const {
    return values16.empty() ? static_cast<const void *>(values.data())
                            : static_cast<const void *>(values16.data());
  }
  const unsigned char *qc_bytes() const { return qc.empty() ? nullptr : qc.data(); }
  std::size_t bytes() const {
    return sizeof(Grid) + sizeof(float) * (lat.size() + lon.size() + values.size()) +
           sizeof(int16_t) * values16.size() + qc.size();
  }
};

using GridPtr = std::shared_ptr<const Grid>;

// Folds the QC-bad points of a float field into its values as the pixel loop
// mends them (interp::fold_qc) and drops the QC array; 16-bit maps keep
// theirs (resampling reads it).
void fold_qc(Grid &g, int param);

}  // namespace metoz::context
