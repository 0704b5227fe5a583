// CF netCDF files of the layouts producers write, read one time step at a
// time, each checked against values computed here from the stored arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "formats_expect.hpp"
#include "metoz.h"
#include "sources/cf/formats.hpp"
#include "temp_dir.hpp"

namespace {

using formats_test::Expected;
using formats_test::julian_of;
using metoz::formats::catalog;
using metoz::formats::read_step;

// 15 March 2024 00:00 in the two time units of the layouts.
constexpr double kHours2024 = 1088736.0;     // hours since 1900-01-01
constexpr double kMinutes2024 = 23248800.0;  // minutes since 1980-01-01

struct Layout {
  const char *name;
  int param;
  const char *standard_name;
  const char *units;
  std::function<double(double)> to_library;  // one value in the file's unit, in the library's
  bool packed;
  bool south_first;
  bool from_minus_180;
  int steps;            // 6 hours apart from 15 March 2024 00:00
  bool reversed_times;  // the file lists its steps latest first
  bool minutes;         // "minutes since 1980-01-01 00:00:00", otherwise ERA5's hours
  bool netcdf4;
  bool vertical;  // a level dimension of one
  std::optional<double> fill, missing;
  std::optional<std::pair<double, double>> valid_range;
};

const Layout kLayouts[] = {
    // ERA5: packed int16, 90..-90, 0..357.5, hours since 1900, many steps, _FillValue.
    {"era5_pressure", METOZ_PRESS, "air_pressure_at_mean_sea_level", "Pa",
     [](double v) { return v / 100.0; }, true, false, false, 12, false, false, false, false,
     -32767.0, std::nullopt, std::nullopt},
    // Other reanalyses: float, south to north, -180.., minutes, _FillValue.
    {"reanalysis_water", METOZ_P_WATER, "atmosphere_mass_content_of_water_vapor", "kg m-2",
     [](double v) { return v; }, false, true, true, 3, true, true, true, false, 1.0e15,
     std::nullopt, std::nullopt},
    // One step, a vertical dimension of one level.
    {"one_step_level", METOZ_Z_WIND, "eastward_wind", "m s**-1", [](double v) { return v; }, true,
     false, true, 1, false, false, true, true, -32767.0, std::nullopt, std::nullopt},
    // Humidity as a fraction, missing_value and a valid range.
    {"fraction_missing_range", METOZ_REL_HUM, "relative_humidity", "1",
     [](double v) { return v * 100.0; }, false, false, false, 2, false, true, false, false,
     std::nullopt, -999.0, std::pair{0.0, 1.0}},
    // Ozone in moles, packed, south to north.
    {"ozone_moles", METOZ_OZONE, "atmosphere_mole_content_of_ozone", "mol m-2",
     [](double v) { return v / 4.4615e-4; }, true, true, false, 4, false, false, true, false,
     -32767.0, std::nullopt, std::nullopt},
};

constexpr int kRows = 19, kCols = 36;  // 10 degrees
constexpr double kScale = 0.5, kOffset = 100000.0;

// The stored number at (step t, file row r, column c): a field that differs
// from step to step and point to point, with a few points at the fill,
// missing or out-of-range values.
double stored(const Layout &l, int t, int r, int c) {
  const bool mark = (r * 7 + c * 3 + t) % 23 == 0;
  if (mark && l.fill) return *l.fill;
  if (mark && l.missing) return *l.missing;
  if (l.valid_range) {
    if ((r * 5 + c + t) % 29 == 0) return 1.25;  // above the range
    return 0.01 * ((r * 3 + c + t * 11) % 100);
  }
  if (l.packed) return -20000.0 + 97.0 * r + 31.0 * c + 1000.0 * t;
  return 10.0 + 0.25 * r + 0.5 * c + 1.5 * t;
}

fixture::CfFile file_of(const Layout &l) {
  fixture::CfFile f;
  f.netcdf4 = l.netcdf4;
  f.lat = l.south_first ? fixture::spaced(-90, 10, kRows) : fixture::spaced(90, -10, kRows);
  f.lon = l.from_minus_180 ? fixture::spaced(-180, 10, kCols) : fixture::spaced(0, 10, kCols);
  const double origin = l.minutes ? kMinutes2024 : kHours2024;
  const double per_step = l.minutes ? 360.0 : 6.0;
  for (int k = 0; k < l.steps; ++k) {
    const int s = l.reversed_times ? l.steps - 1 - k : k;
    f.times.push_back(origin + per_step * s);
  }
  if (l.minutes) {
    f.time_units = "minutes since 1980-01-01 00:00:00";
    f.calendar = "standard";
  }
  fixture::CfVariable v;
  v.name = "field";
  v.standard_name = l.standard_name;
  v.units = l.units;
  v.packed = l.packed;
  if (l.packed) {
    v.scale_factor = kScale;
    v.add_offset = kOffset;
  }
  v.fill_value = l.fill;
  v.missing_value = l.missing;
  v.valid_range = l.valid_range;
  v.vertical = l.vertical;
  v.stored = fixture::stored_values(f, [&](int t, int r, int c) { return stored(l, t, r, c); });
  f.variables.push_back(v);
  return f;
}

// Step s (in time order) as the library must hold it.
Expected expected(const Layout &l, const fixture::CfFile &f, int s) {
  const int t = l.reversed_times ? l.steps - 1 - s : s;  // index along the file's time
  Expected e;
  for (int j = 0; j < kRows; ++j) e.lat.push_back(static_cast<float>(90.0 - 10.0 * j));
  for (double x : f.lon) e.lon.push_back(static_cast<float>(x));
  for (int j = 0; j < kRows; ++j) {
    const int r = l.south_first ? kRows - 1 - j : j;
    for (int c = 0; c < kCols; ++c) {
      const double raw =
          f.variables[0].stored[(static_cast<std::size_t>(t) * kRows + r) * kCols + c];
      const bool bad =
          (l.fill && raw == *l.fill) || (l.missing && raw == *l.missing) ||
          (l.valid_range && (raw < l.valid_range->first || raw > l.valid_range->second));
      const double unpacked = l.packed ? raw * kScale + kOffset : static_cast<float>(raw);
      e.values.push_back(bad ? NAN : static_cast<float>(l.to_library(unpacked)));
    }
  }
  return e;
}

double step_julian(int s) {
  const int hours = 6 * s;
  return julian_of(20240315 + hours / 24, (hours % 24) * 10000);
}

void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

class NetcdfLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(NetcdfLayouts, EveryStepReadsAsWritten) {
  const Layout &l = GetParam();
  fixture::TempDir dir;
  const std::string path = dir.path(std::string(l.name) + ".nc");
  const fixture::CfFile f = file_of(l);
  fixture::write_cf(path, f);

  const auto cat = catalog(path, l.param);
  EXPECT_EQ(cat.variable, "field");
  EXPECT_EQ(cat.unit, l.units);
  ASSERT_EQ(cat.steps.size(), static_cast<std::size_t>(l.steps));
  for (int s = 0; s < l.steps; ++s) {
    EXPECT_EQ(cat.steps[s].julian, step_julian(s)) << "step " << s;
    formats_test::expect_grid(read_step(cat, s), expected(l, f, s),
                              std::string(l.name) + " step " + std::to_string(s));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, NetcdfLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto &row) { return std::string(row.param.name); });

// Steps spread over several files: each file lists its own, and together they
// run on without a gap.
TEST(NetcdfFiles, StepsOfSeveralFilesFollowEachOther) {
  fixture::TempDir dir;
  Layout l = kLayouts[0];
  l.steps = 2;
  std::vector<double> instants;
  for (int part = 0; part < 3; ++part) {
    fixture::CfFile f = file_of(l);
    for (double &t : f.times) t += 12.0 * part;
    const std::string path = dir.path("part" + std::to_string(part) + ".nc");
    fixture::write_cf(path, f);
    const auto cat = catalog(path, l.param);
    for (std::size_t s = 0; s < cat.steps.size(); ++s) {
      instants.push_back(cat.steps[s].julian);
      formats_test::expect_grid(read_step(cat, s), expected(l, f, static_cast<int>(s)),
                                path + " step " + std::to_string(s));
    }
  }
  ASSERT_EQ(instants.size(), 6u);
  for (int s = 0; s < 6; ++s) EXPECT_EQ(instants[s], step_julian(s)) << "step " << s;
}

// An ERA5 ozone grid of 0.25 degrees in kg m**-2 with its steps in days:
// every point exactly the value the packing and the conversion give.
TEST(NetcdfFiles, QuarterDegreeOzoneInKilogramsByDays) {
  fixture::TempDir dir;
  fixture::CfFile f;
  f.lat = fixture::spaced(90, -0.25, 721);
  f.lon = fixture::spaced(0, 0.25, 1440);
  f.times = {45364.0, 45365.0};
  f.time_units = "days since 1900-01-01";
  fixture::CfVariable v;
  v.name = "tco3";
  v.standard_name = "atmosphere_mass_content_of_ozone";
  v.units = "kg m**-2";
  v.packed = true;
  v.scale_factor = 1e-7;
  v.add_offset = 0.0064;
  v.fill_value = -32767;
  v.stored = fixture::stored_values(f, [](int t, int r, int c) { return 2 * r - 0.01 * c + t; });
  f.variables.push_back(v);
  const std::string path = dir.path("tco3.nc");
  fixture::write_cf(path, f);

  const auto cat = catalog(path, METOZ_OZONE);
  ASSERT_EQ(cat.steps.size(), 2u);
  EXPECT_EQ(cat.steps[1].julian, julian_of(20240316, 0));
  const auto g = read_step(cat, 1);
  for (int j : {0, 360, 720}) {
    for (int i : {0, 1, 719, 1439}) {
      const double raw = static_cast<double>(std::lround(2 * j - 0.01 * i + 1));
      EXPECT_EQ(g.values[static_cast<std::size_t>(j) * 1440 + i],
                static_cast<float>((raw * 1e-7 + 0.0064) / 2.1415e-5))
          << j << ", " << i;
    }
  }
}

}  // namespace
