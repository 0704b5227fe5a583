// Stored numbers of one time step to the library's values and QC bytes.
#pragma once

#include <cstdint>
#include <span>

#include "sources/cf/formats.hpp"

namespace metoz::formats {

// Converts `raw` (nlat rows of nlon stored numbers, in the file's row order)
// by `packing` into `values` and `qc` on the library's layout, reversing the
// rows when `rows_south_first`.  A bad point gets NaN and QC 20, every other
// point QC 0.  Instantiated for the stored types of netCDF and for the
// doubles of GRIB2.
template <class T>
void unpack_step(std::span<const T> raw, int32_t nlat, int32_t nlon, bool rows_south_first,
                 const Packing &packing, std::span<float> values, std::span<unsigned char> qc);

}  // namespace metoz::formats
