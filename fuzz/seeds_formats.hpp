// Seeds of fuzz_formats: small CF netCDF and GRIB files (editions 1 and 2,
// latitude/longitude and Gaussian grids) from the fixture writers, each
// followed by its two steering bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace metoz_fuzz {

// Copies of a netCDF-4 file with its first global heap collection damaged
// the ways that crashed or hung HDF5 (an object's size past its
// collection, a free-space object of size 0, a collection past the end of
// the file), by name; none when the file has no collection.
std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged_heaps(
    const std::vector<uint8_t> &file);

// (seed name, bytes), written through `tmp`.
std::vector<std::pair<std::string, std::vector<uint8_t>>> formats_seeds(
    const fixture::TempDir &tmp);

}  // namespace metoz_fuzz
