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

// (seed name, bytes), written through `tmp`.
std::vector<std::pair<std::string, std::vector<uint8_t>>> formats_seeds(
    const fixture::TempDir &tmp);

}  // namespace metoz_fuzz
