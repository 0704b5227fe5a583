// What the tests of the netCDF and GRIB2 readers expect of a grid, computed
// from the arrays the fixtures wrote, not from the readers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "metoz.h"
#include "sources/cf/formats.hpp"

namespace formats_test {

// The library's Julian day of a civil date (YYYYMMDD) and time (HHMMSS).
inline double julian_of(double yyyymmdd, double hhmmss) {
  const double date_time[2] = {yyyymmdd, hhmmss};
  double jday = 0.0;
  julian_(date_time, &jday);
  return jday;
}

// The expected grid: coordinates and values on the library's layout, NaN
// where the point must be bad.
struct Expected {
  std::vector<float> lat, lon, values;
};

inline void expect_grid(const metoz::Grid &g, const Expected &e, const std::string &what) {
  ASSERT_EQ(g.nlat, static_cast<int32_t>(e.lat.size())) << what;
  ASSERT_EQ(g.nlon, static_cast<int32_t>(e.lon.size())) << what;
  EXPECT_EQ(g.lat, e.lat) << what;
  EXPECT_EQ(g.lon, e.lon) << what;
  ASSERT_EQ(g.values.size(), e.values.size()) << what;
  ASSERT_EQ(g.qc.size(), e.values.size()) << what;
  int wrong = 0;
  for (std::size_t i = 0; i < e.values.size() && wrong < 5; ++i) {
    const bool bad = std::isnan(e.values[i]);
    const bool ok = bad ? (g.qc[i] == METOZ_QC_BAD && std::isnan(g.values[i]))
                        : (g.qc[i] == 0 && g.values[i] == e.values[i]);
    if (!ok) {
      ++wrong;
      ADD_FAILURE() << what << ": point " << i << " (row " << i / e.lon.size() << ", column "
                    << i % e.lon.size() << ") is " << g.values[i] << " with QC " << int{g.qc[i]}
                    << ", expected " << e.values[i];
    }
  }
}

}  // namespace formats_test
