// GRIB files as forecast centres write them (one message per field and
// time): GFS's GRIB2 products, ECMWF's GRIB2 encodings and its GRIB1 (ERA5)
// parameters, on latitude/longitude and regular Gaussian grids, read one
// message at a time and checked against the values written.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "formats_expect.hpp"
#include "grib_writer.hpp"
#include "metoz.h"
#include "sources/cf/formats.hpp"
#include "temp_dir.hpp"

namespace {

using formats_test::Expected;
using formats_test::julian_of;
using metoz::formats::catalog;
using metoz::formats::read_step;

struct Layout {
  const char *name;
  int param;
  long discipline, category, number, surface, level;
  std::function<double(double)> to_library;
  double step_deg;
  bool south_first;
  bool from_minus_180;       // first longitude 180 (GRIB2 counts 0..360)
  std::vector<long> times;   // HHMM of 15 March 2024, in the file's order
  bool bitmap;               // some points missing in the bitmap
  long second_surface = -1;  // GRIB2 typeOfSecondFixedSurface
  long edition = 2;          // 1: `number` is ECMWF's table 128 parameter
  bool gaussian = false;     // regular_gg, N 32 (step_deg unused)
};

// Mass of one Dobson unit of ozone, kg m-2.
constexpr double kDobsonKgPerM2 = 2.1415e-5;
double same(double v) { return v; }
double pa_to_hpa(double v) { return v / 100.0; }
double kg_to_dobson(double v) { return v / kDobsonKgPerM2; }

// clang-format off
const Layout kLayouts[] = {
    {"gfs_pressure_half_degree",
     METOZ_PRESS,
     0,
     3,
     1,
     101,
     -1,
     [](double v) { return v / 100.0; },
     0.5,
     false,
     false,
     {0, 600, 1200},
     true},
    {"gfs_wind_quarter_degree",
     METOZ_Z_WIND,
     0,
     2,
     2,
     103,
     10,
     [](double v) { return v; },
     0.25,
     false,
     false,
     {0},
     false},
    {"humidity_south_first_from_minus_180",
     METOZ_REL_HUM,
     0,
     1,
     1,
     103,
     2,
     [](double v) { return v; },
     2.5,
     true,
     true,
     {1800, 600},
     true},
    {"ozone_entire_atmosphere",
     METOZ_OZONE,
     0,
     14,
     0,
     200,
     -1,
     [](double v) { return v; },
     5.0,
     false,
     false,
     {0, 1200},
     false},
    {"gfs_water_vapour_entire_atmosphere", METOZ_P_WATER, 0, 1, 3, 200, -1, same, 5.0, false, false, {600}, false},
    // ECMWF's GRIB2: msl 0/3/0, tcwv 0/1/64 from the surface (1) to the
    // top of the atmosphere (8), tco3 in its local discipline 192.
    {"ecmwf_msl", METOZ_PRESS, 0, 3, 0, 101, -1, pa_to_hpa, 2.5, false, false, {0, 600}, true},
    {"ecmwf_tcwv_surface_to_top", METOZ_P_WATER, 0, 1, 64, 1, -1, same, 2.5, false, false, {1200, 0}, false, 8},
    {"ecmwf_tco3_local", METOZ_OZONE, 192, 128, 206, 1, -1, kg_to_dobson, 5.0, false, false, {0}, false},
    // GFS's concepts from surface 1 to the top of the atmosphere (8).
    {"pwat_surface_to_top", METOZ_P_WATER, 0, 1, 3, 1, -1, same, 5.0, false, false, {0}, false, 8},
    {"tozne_surface_to_top", METOZ_OZONE, 0, 14, 0, 1, -1, same, 5.0, true, false, {0}, false, 8},
    {"ecmwf_10u", METOZ_Z_WIND, 0, 2, 2, 103, 10, same, 2.5, false, false, {0}, false},
    // ERA5 in GRIB1: ECMWF's table 128 on the surface level type.
    {"era5_grib1_msl", METOZ_PRESS, 0, 0, 151, 1, 0, pa_to_hpa, 2.5, false, false, {0, 1800}, true, -1, 1},
    {"era5_grib1_tcwv_south_first", METOZ_P_WATER, 0, 0, 137, 1, 0, same, 5.0, true, false, {0}, false, -1, 1},
    {"era5_grib1_tco3", METOZ_OZONE, 0, 0, 206, 1, 0, kg_to_dobson, 5.0, false, false, {0}, false, -1, 1},
    {"era5_grib1_10v_from_minus_180", METOZ_M_WIND, 0, 0, 166, 1, 0, same, 2.5, false, true, {600}, false, -1, 1},
    // Regular Gaussian grids, N 32, in either edition.
    {"gaussian_msl_grib2", METOZ_PRESS, 0, 3, 0, 101, -1, pa_to_hpa, 0, false, false, {0, 600}, true, -1, 2, true},
    {"gaussian_tcwv_grib1", METOZ_P_WATER, 0, 0, 137, 1, 0, same, 0, false, false, {0}, false, -1, 1, true},
};
// clang-format on

// Quarter units keep every value exact through GRIB2's simple packing.
double value_at(const Layout &l, int t, int r, int c) {
  if (l.bitmap && (r * 5 + c * 3 + t) % 17 == 0) return NAN;
  const double base = l.param == METOZ_PRESS ? 100000.0 : 20.0;
  return base + 0.25 * ((r * 13 + c * 7 + t * 101) % 400);
}

struct Written {
  std::vector<fixture::GribField> fields;
};

// The Gaussian grids of the samples: N 32, 128 columns from longitude 0.
constexpr long kGaussianN = 32;

Written write(const Layout &l, const std::string &path) {
  Written w;
  const long nj = l.gaussian ? 2 * kGaussianN : std::lround(180.0 / l.step_deg) + 1;
  const long ni = l.gaussian ? 4 * kGaussianN : std::lround(360.0 / l.step_deg);
  for (std::size_t t = 0; t < l.times.size(); ++t) {
    fixture::GribField f;
    f.edition = l.edition;
    f.discipline = l.discipline;
    f.category = l.category;
    f.number = l.number;
    f.indicator = l.number;
    f.surface = l.surface;
    f.level = l.level;
    f.second_surface = l.second_surface;
    if (l.gaussian) f.grid = fixture::GribGridType::regular_gg;
    f.time = l.times[t];
    f.ni = ni;
    f.nj = nj;
    f.lat_first = l.south_first ? -90.0 : 90.0;
    f.lat_last = -f.lat_first;
    f.lon_first = l.from_minus_180 ? 180.0 : 0.0;
    f.lon_step = l.step_deg;
    for (long r = 0; r < nj; ++r)
      for (long c = 0; c < ni; ++c)
        f.values.push_back(
            value_at(l, static_cast<int>(t), static_cast<int>(r), static_cast<int>(c)));
    w.fields.push_back(f);
    // Another field between the steps, which the catalog must pass by.
    fixture::GribField other = f;
    other.category = 0;
    other.number = 0;
    other.indicator = 130;  // temperature in table 128
    w.fields.push_back(other);
  }
  fixture::write_grib(path, w.fields);
  return w;
}

Expected expected(const Layout &l, const fixture::GribField &f) {
  Expected e;
  const double lon_step = l.gaussian ? 90.0 / static_cast<double>(kGaussianN) : l.step_deg;
  if (l.gaussian) {
    for (double lat : fixture::gaussian_latitudes(kGaussianN))
      e.lat.push_back(static_cast<float>(lat));
  } else {
    for (long j = 0; j < f.nj; ++j)
      e.lat.push_back(static_cast<float>(90.0 - l.step_deg * static_cast<double>(j)));
  }
  const double west = l.from_minus_180 ? -180.0 : 0.0;
  for (long i = 0; i < f.ni; ++i)
    e.lon.push_back(static_cast<float>(west + lon_step * static_cast<double>(i)));
  for (long j = 0; j < f.nj; ++j) {
    const long r = l.south_first ? f.nj - 1 - j : j;
    for (long i = 0; i < f.ni; ++i) {
      const double v = f.values[static_cast<std::size_t>(r * f.ni + i)];
      e.values.push_back(std::isnan(v) ? NAN : static_cast<float>(l.to_library(v)));
    }
  }
  return e;
}

void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

class GribLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(GribLayouts, EveryMessageReadsAsWritten) {
  const Layout &l = GetParam();
  fixture::TempDir dir;
  const std::string path = dir.path(std::string(l.name) + ".grib2");
  const Written w = write(l, path);

  const auto cat = catalog(path, l.param);
  ASSERT_EQ(cat.steps.size(), l.times.size());
  // Steps in time order, whatever the order of the messages.
  std::vector<std::size_t> order(l.times.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return l.times[a] < l.times[b]; });
  for (std::size_t s = 0; s < order.size(); ++s) {
    const long hhmm = l.times[order[s]];
    EXPECT_EQ(cat.steps[s].julian, julian_of(20240315, static_cast<double>(hhmm) * 100.0))
        << "step " << s;
    formats_test::expect_grid(read_step(cat, s), expected(l, w.fields[2 * order[s]]),
                              std::string(l.name) + " step " + std::to_string(s));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, GribLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto &row) { return std::string(row.param.name); });

// Winds at 10 m and at 100 m in one file: the 10 m messages are the winds
// the library reads; the others are read when named.
TEST(GribChoice, TenMetreWindsUnlessAnotherHeightIsNamed) {
  fixture::TempDir dir;
  const std::string path = dir.path("winds.grib2");
  std::vector<fixture::GribField> fields;
  for (long level : {100L, 10L}) {
    fixture::GribField f = fixture::global_field(2, 2, 103, level, 45);
    f.values.assign(40, static_cast<double>(level));
    fields.push_back(f);
  }
  fixture::write_grib(path, fields);
  const auto chosen = catalog(path, METOZ_Z_WIND);
  EXPECT_EQ(chosen.variable, "10u");
  EXPECT_EQ(read_step(chosen, 0).values[0], 10.0f);
  const auto named = catalog(path, METOZ_Z_WIND, "100u");
  EXPECT_EQ(named.variable, "100u");
  EXPECT_EQ(read_step(named, 0).values[0], 100.0f);
}

}  // namespace

namespace {

// ECMWF's msl at 00 UTC and GFS's prmsl at 06 UTC in one file: the first
// message's concept is read, the other centre's messages passed by, not
// mixed in as further steps; either is read when named.
TEST(GribChoice, OneCentresConceptPerCatalog) {
  fixture::TempDir dir;
  const std::string path = dir.path("both.grib2");
  std::vector<fixture::GribField> fields;
  for (long number : {0L, 1L}) {
    fixture::GribField f = fixture::global_field(3, number, 101, -1, 45);
    f.time = number * 600;
    f.values.assign(40, 100000.0 + 100.0 * static_cast<double>(number));
    fields.push_back(f);
  }
  fixture::write_grib(path, fields);
  const auto chosen = catalog(path, METOZ_PRESS);
  EXPECT_EQ(chosen.variable, "msl");
  ASSERT_EQ(chosen.steps.size(), 1u);
  EXPECT_EQ(read_step(chosen, 0).values[0], 1000.0f);
  const auto named = catalog(path, METOZ_PRESS, "prmsl");
  ASSERT_EQ(named.steps.size(), 1u);
  EXPECT_EQ(read_step(named, 0).values[0], 1001.0f);
}

}  // namespace
