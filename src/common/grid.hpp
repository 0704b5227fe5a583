// A grid read from a file, by every source: its coordinates, its field and,
// for near-real-time files and time steps, its QC array.  Row j (0
// northernmost), column i (0 westernmost) at j * nlon + i.  Grids that a
// cache publishes are immutable and shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace metoz {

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

}  // namespace metoz
