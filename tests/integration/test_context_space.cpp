// Where a context answers from a grid: inside its coverage (the span of its
// nodes; the whole circle and the polar caps of a global grid) and nowhere
// else (flag 2, the default value, difference 0); impossible positions,
// the fill longitudes of geolocation arrays among them (flag 1); and ozone
// of CF netCDF and GRIB2 files with its fractions of a Dobson unit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "context_calls.hpp"
#include "files.hpp"
#include "grib_writer.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using context_test::Answer;
using context_test::Context;
using context_test::kHour;
using context_test::Pixels;
using context_test::Request;

constexpr int32_t kYear = 2024, kDay = 75;  // 15 March 2024; steps at 00 and 06 UTC
constexpr float kFill = 9.96921e36f;        // netCDF's default float fill value

// Sea-level pressure (hPa) and column water vapour (kg m-2), linear in
// latitude and longitude (signed, -180..180), one step apart by 2 hPa and
// 1 kg m-2: at 03 UTC the blend is the mean, exact on quarter degrees.
double pressure_hpa(int t, double lat, double lon) {
  return 1000.0 + 0.5 * lat + 0.25 * lon + 2.0 * t;
}
double water_kg(int t, double lat, double lon) { return 40.0 + 0.25 * lat + 0.0625 * lon + t; }
double signed_lon(double lon) { return lon >= 180.0 ? lon - 360.0 : lon; }

class ContextSpace : public testing::Test {
 protected:
  void SetUp() override { metoz_cache_clear(); }
  void TearDown() override { metoz_cache_clear(); }
  fixture::TempDir dir;
};

// An ERA5-like single-level download on the given axes: msl packed as
// counts of 0.5 Pa from 100000 Pa, tcwv as float32.
fixture::CfFile era5_on(std::vector<double> lat, std::vector<double> lon) {
  fixture::Era5Options o;
  o.step_deg = 10.0;
  o.steps = 2;
  o.scale = 0.5;
  o.offset = 100000.0;
  fixture::CfFile f = fixture::era5_like(o, [](int, int, int) { return 0.0; });
  f.lat = std::move(lat);
  f.lon = std::move(lon);
  f.variables[0].stored = fixture::stored_values(f, [&](int t, int r, int c) {
    return (pressure_hpa(t, f.lat[r], signed_lon(f.lon[c])) * 100.0 - 100000.0) / 0.5;
  });
  fixture::CfVariable w;
  w.name = "tcwv";
  w.standard_name = "atmosphere_mass_content_of_water_vapor";
  w.units = "kg m**-2";
  w.stored = fixture::stored_values(
      f, [&](int t, int r, int c) { return water_kg(t, f.lat[r], signed_lon(f.lon[c])); });
  f.variables.push_back(w);
  return f;
}

enum class Expect { value, outside, impossible };

struct SpaceCase {
  const char *name;
  float lat, lon;
  Expect expect;
  // For Expect::value: where the answer is taken (the position itself, or
  // its equivalent: a whole turn away, the edge row of a polar cap).
  float at_lat = 0.0f, at_lon = 0.0f;
};

// Requests press and p_water at 03 UTC and checks each pixel of the table.
void expect_cases(metoz_context *ctx, const std::vector<std::string> &files,
                  const std::vector<SpaceCase> &cases, bool with_water) {
  Pixels px;
  for (const SpaceCase &c : cases) {
    px.lat.push_back(c.lat);
    px.lon.push_back(c.lon);
  }
  Request r{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, files, ""};
  if (with_water) r.params.push_back(METOZ_P_WATER);
  const std::vector<Answer> a = context_test::sample_ok(ctx, r, px);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const SpaceCase &c = cases[k];
    SCOPED_TRACE(c.name);
    for (std::size_t j = 0; j < a.size(); ++j) {
      const bool press = j == 0;
      const float dflt = press ? 1013.0f : 50.0f;
      switch (c.expect) {
        case Expect::value: {
          const double want = press ? pressure_hpa(0, c.at_lat, c.at_lon) + 1.0
                                    : water_kg(0, c.at_lat, c.at_lon) + 0.5;
          EXPECT_FLOAT_EQ(a[j].value[k], static_cast<float>(want));
          EXPECT_FLOAT_EQ(a[j].diff[k], press ? 2.0f : 1.0f);
          EXPECT_EQ(a[j].flag[k], METOZ_FLAG_OK);
          break;
        }
        case Expect::outside:
        case Expect::impossible:
          EXPECT_EQ(a[j].value[k], dflt);
          EXPECT_EQ(a[j].diff[k], 0.0f);
          EXPECT_EQ(a[j].flag[k], c.expect == Expect::outside ? METOZ_FLAG_OUTSIDE : 1);
          break;
      }
    }
  }
}

// A regional subset from 60N to 30N and from 20W to 30E by 2.5 degrees.
const std::vector<SpaceCase> kRegional = {
    {"inside", 45.25f, 5.5f, Expect::value, 45.25f, 5.5f},
    {"across 0E, west", 40.5f, -0.75f, Expect::value, 40.5f, -0.75f},
    {"across 0E, east", 40.5f, 0.25f, Expect::value, 40.5f, 0.25f},
    {"0E", 40.5f, 0.0f, Expect::value, 40.5f, 0.0f},
    {"north edge", 60.0f, 10.25f, Expect::value, 60.0f, 10.25f},
    {"south edge", 30.0f, -10.5f, Expect::value, 30.0f, -10.5f},
    {"west edge", 50.25f, -20.0f, Expect::value, 50.25f, -20.0f},
    {"east edge", 35.5f, 30.0f, Expect::value, 35.5f, 30.0f},
    {"north-east corner", 60.0f, 30.0f, Expect::value, 60.0f, 30.0f},
    {"south-west corner", 30.0f, -20.0f, Expect::value, 30.0f, -20.0f},
    {"west edge counted from 0 to 360", 45.0f, 340.0f, Expect::value, 45.0f, -20.0f},
    {"a turn east", 45.0f, 365.5f, Expect::value, 45.0f, 5.5f},
    {"just north", 60.25f, 10.0f, Expect::outside},
    {"89N", 89.0f, 10.0f, Expect::outside},
    {"north pole", 90.0f, 10.0f, Expect::outside},
    {"just south", 29.75f, 10.0f, Expect::outside},
    {"0N 0E", 0.0f, 0.0f, Expect::outside},
    {"southern hemisphere", -45.0f, 5.0f, Expect::outside},
    {"just west", 45.0f, -20.25f, Expect::outside},
    {"just east", 45.0f, 30.25f, Expect::outside},
    {"45N 180E", 45.0f, 180.0f, Expect::outside},
    {"just west of the dateline", 45.0f, 179.75f, Expect::outside},
    {"just east of the dateline", 45.0f, -179.75f, Expect::outside},
    {"beyond a pole", 95.0f, 5.0f, Expect::impossible},
    {"fill longitude", 45.0f, kFill, Expect::impossible},
    {"fill longitude -1e30", 45.0f, -1e30f, Expect::impossible},
    {"fill latitude", kFill, 5.0f, Expect::impossible},
};

TEST_F(ContextSpace, RegionalCfSubsetAnswersOnlyInside) {
  const std::string path = dir.path("subset.nc");
  fixture::write_cf(path, era5_on(fixture::spaced(60, -2.5, 13), fixture::spaced(-20, 2.5, 21)));
  Context ctx{context_test::new_context(2)};
  expect_cases(ctx.get(), {path}, kRegional, true);
}

// The same subset from GRIB2, whose longitudes run from 340 through 360 to 30.
TEST_F(ContextSpace, RegionalGribSubsetAcrossZeroAnswersOnlyInside) {
  std::vector<fixture::GribField> fields;
  for (int t = 0; t < 2; ++t) {
    fixture::GribField f;
    f.category = 3;
    f.number = 1;
    f.surface = 101;
    f.time = 600 * t;
    f.ni = 21;
    f.nj = 13;
    f.lat_first = 60;
    f.lat_last = 30;
    f.lon_first = 340;
    f.lon_step = 2.5;
    for (int r = 0; r < f.nj; ++r)
      for (int c = 0; c < f.ni; ++c)
        f.values.push_back(pressure_hpa(t, 60.0 - 2.5 * r, -20.0 + 2.5 * c) * 100.0);
    fields.push_back(f);
  }
  const std::string path = dir.path("subset.grib2");
  fixture::write_grib(path, fields);
  Context ctx{context_test::new_context(1)};
  expect_cases(ctx.get(), {path}, kRegional, false);
}

// Global grids: every longitude, the wrap cell included; the cap up to a
// pole where the edge row lies within one latitude step of it (answered at
// the edge row), none where it lies farther.
TEST_F(ContextSpace, PolarCapsOfGlobalGrids) {
  const std::vector<double> wrapping = fixture::spaced(-180, 10, 36);
  struct Grid {
    const char *name;
    std::vector<double> lat;
    std::vector<SpaceCase> cases;
    std::vector<double> lon = {};  // empty: from -180 by 10 to 170
  };
  const Grid grids[] = {
      {"rows at the poles",
       fixture::spaced(90, -10, 19),
       {{"north pole", 90.0f, 5.5f, Expect::value, 90.0f, 5.5f},
        {"south pole", -90.0f, -20.25f, Expect::value, -90.0f, -20.25f},
        {"a turn west", 30.0f, -354.5f, Expect::value, 30.0f, 5.5f}}},
      {"edge rows half a step from the poles",
       fixture::spaced(85, -10, 18),
       {{"north cap", 89.5f, 5.5f, Expect::value, 85.0f, 5.5f},
        {"north pole", 90.0f, -100.5f, Expect::value, 85.0f, -100.5f},
        {"south cap", -89.75f, 5.5f, Expect::value, -85.0f, 5.5f},
        {"north edge row", 85.0f, 5.5f, Expect::value, 85.0f, 5.5f}}},
      {"edge rows two steps from the poles",
       fixture::spaced(70, -10, 15),
       {{"north edge row", 70.0f, 5.5f, Expect::value, 70.0f, 5.5f},
        {"just north", 70.25f, 5.5f, Expect::outside},
        {"north pole", 90.0f, 5.5f, Expect::outside},
        {"south edge row", -70.0f, 5.5f, Expect::value, -70.0f, 5.5f},
        {"just south", -70.25f, 5.5f, Expect::outside},
        {"fill longitude in the gap", 80.0f, kFill, Expect::impossible}}},
      {"a pole row in the north only",
       fixture::spaced(90, -10, 16),
       {{"north pole", 90.0f, 5.5f, Expect::value, 90.0f, 5.5f},
        {"south edge row", -60.0f, 5.5f, Expect::value, -60.0f, 5.5f},
        {"south of it", -61.0f, 5.5f, Expect::outside}}},
      {"columns from -180 to 180 inclusive",
       fixture::spaced(85, -10, 18),
       {{"north cap", 89.5f, 100.5f, Expect::value, 85.0f, 100.5f},
        {"first column", -30.0f, -180.0f, Expect::value, -30.0f, -180.0f},
        {"south cap", -89.75f, -175.5f, Expect::value, -85.0f, -175.5f}},
       fixture::spaced(-180, 10, 37)},
  };
  for (const Grid &g : grids) {
    SCOPED_TRACE(g.name);
    metoz_cache_clear();
    const std::string path = dir.path("global.nc");
    fixture::write_cf(path, era5_on(g.lat, g.lon.empty() ? wrapping : g.lon));
    Context ctx{context_test::new_context(1)};
    expect_cases(ctx.get(), {path}, g.cases, true);
  }
}

// Fill longitudes are impossible positions on a global grid too; a longitude
// two turns away is still answered as its equivalent.
TEST_F(ContextSpace, FillLongitudesOnAGlobalGrid) {
  const std::string path = dir.path("global.nc");
  fixture::write_cf(path, era5_on(fixture::spaced(90, -10, 19), fixture::spaced(0, 10, 36)));
  Context ctx{context_test::new_context(1)};
  const Pixels px{{10.0f, 10.0f, -30.0f, 10.0f, 10.0f, 10.0f},
                  {kFill, -kFill, -1e30f, 1e30f, -725.0f, -5.0f}};
  const Request r{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {path}, ""};
  const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(px.lon[k]);
    EXPECT_EQ(a.value[k], 1013.0f);
    EXPECT_EQ(a.diff[k], 0.0f);
    EXPECT_EQ(a.flag[k], 1);
  }
  EXPECT_EQ(a.value[4], a.value[5]);
  EXPECT_EQ(a.diff[4], a.diff[5]);
  EXPECT_EQ(a.flag[4], METOZ_FLAG_OK);
}

// ---- Ozone with its fractions ----------------------------------------------

// Total ozone in DU at grid node (row, column) and step t: fractions of a
// Dobson unit that rounding to whole units would lose.
double ozone_du(int t, int r, int c) {
  return 280.0 + 7.3 * std::sin(0.7 * r + 0.3 * c) + 0.37 * c + 1.61 * t;
}

// The bilinear value at (lat, lon) of node values v(r, c) on rows lat0 -
// step * r and columns lon0 + step * c, inside the grid.
template <class F>
double bilinear(F v, double lat0, double lon0, double step, double lat, double lon) {
  const double y = (lat0 - lat) / step, x = (lon - lon0) / step;
  const int r = static_cast<int>(std::floor(y)), c = static_cast<int>(std::floor(x));
  const double fy = y - r, fx = x - c;
  return (1 - fy) * ((1 - fx) * v(r, c) + fx * v(r, c + 1)) +
         fy * ((1 - fx) * v(r + 1, c) + fx * v(r + 1, c + 1));
}

// Pixels inside the 10-degree grids below, off the nodes, away from the
// wrap cell.
Pixels ozone_pixels() {
  Pixels px;
  for (int k = 0; k < 40; ++k) {
    px.lat.push_back(static_cast<float>(-80.0 + 4.1 * k));
    px.lon.push_back(static_cast<float>(3.3 + 8.6 * k));
  }
  return px;
}

// Answers at 03 UTC against the blend of the two steps' bilinear values,
// computed from the node values written (`du(t, r, c)`, DU as decoded).
template <class F>
void expect_ozone(metoz_context *ctx, const std::string &path, F du) {
  const Pixels px = ozone_pixels();
  const Request r{{METOZ_OZONE}, kYear, kDay, 3 * kHour, {}, {path}, ""};
  const Answer a = context_test::sample_ok(ctx, r, px)[0];
  for (std::size_t k = 0; k < px.size(); ++k) {
    SCOPED_TRACE(testing::Message() << px.lat[k] << ", " << px.lon[k]);
    double s[2];
    for (int t = 0; t < 2; ++t)
      s[t] = bilinear([&](int row, int col) { return du(t, row, col); }, 90.0, 0.0, 10.0, px.lat[k],
                      px.lon[k]);
    EXPECT_NEAR(a.value[k], 0.5 * (s[0] + s[1]), 2e-3);
    EXPECT_NEAR(a.diff[k], std::fabs(s[0] - s[1]), 2e-3);
    EXPECT_EQ(a.flag[k], METOZ_FLAG_OK);
  }
}

// ERA5's total column ozone: kg m-2 packed in int16 counts.
TEST_F(ContextSpace, CfOzoneKeepsItsFractions) {
  constexpr double kScale = 2.0e-8, kOffset = 0.0064, kDobson = 2.1415e-5;
  fixture::Era5Options o;
  o.name = "tco3";
  o.standard_name = "atmosphere_mass_content_of_ozone";
  o.units = "kg m**-2";
  o.step_deg = 10.0;
  o.steps = 2;
  o.scale = kScale;
  o.offset = kOffset;
  const auto counts = [&](int t, int r, int c) {
    return std::round((ozone_du(t, r, c) * kDobson - kOffset) / kScale);
  };
  const std::string path = dir.path("tco3.nc");
  fixture::write_cf(path, fixture::era5_like(o, counts));
  Context ctx{context_test::new_context(1)};
  expect_ozone(ctx.get(), path, [&](int t, int r, int c) {
    return (counts(t, r, c % 36) * kScale + kOffset) / kDobson;
  });
}

// GFS-like total ozone in DU, one message a step.
TEST_F(ContextSpace, GribOzoneKeepsItsFractions) {
  std::vector<fixture::GribField> fields;
  for (int t = 0; t < 2; ++t) {
    fixture::GribField f = fixture::global_field(14, 0, 200, -1, 10.0);
    f.time = 600 * t;
    for (int r = 0; r < f.nj; ++r)
      for (int c = 0; c < f.ni; ++c) f.values.push_back(ozone_du(t, r, c));
    fields.push_back(f);
  }
  const std::string path = dir.path("ozone.grib2");
  fixture::write_grib(path, fields);
  Context ctx{context_test::new_context(1)};
  expect_ozone(ctx.get(), path, [](int t, int r, int c) { return ozone_du(t, r, c % 36); });
}

// An HDF4 analysis (ozone in 16-bit whole units) at 00 UTC and a CF step
// (float ozone) at 06 UTC on the same grid: at 03 UTC the blend of the
// analysis's whole units and the step's fractions.
TEST_F(ContextSpace, OzoneOfAnHdf4AnalysisWithACfStep) {
  fixture::NrtOptions n;
  n.nlat = 19;
  n.nlon = 36;
  n.geom = {10.0f, 10.0f, -90.0f, -180.0f};
  n.start_year = n.end_year = kYear;
  n.start_day = n.end_day = kDay;
  n.parms = {METOZ_OZONE};
  n.data_source = "GRIDDED";
  n.value = [](int, int r, int c) { return ozone_du(0, r, c); };  // rounded to whole units
  const std::string hdf = dir.path("analysis.hdf");
  fixture::write_nrt(hdf, n);

  fixture::CfFile f;
  f.lat = fixture::spaced(90, -10, 19);
  f.lon = fixture::spaced(-180, 10, 36);
  f.times = {1088736.0 + 6.0};  // 15 March 2024 06:00 in hours since 1900-01-01
  fixture::CfVariable o;
  o.name = "TO3";
  o.standard_name = "atmosphere_mass_content_of_ozone";
  o.units = "Dobsons";
  o.stored = fixture::stored_values(f, [](int, int r, int c) { return ozone_du(1, r, c); });
  f.variables.push_back(o);
  const std::string cf = dir.path("to3.nc");
  fixture::write_cf(cf, f);

  Context ctx{context_test::new_context(1)};
  Pixels px;
  for (int k = 0; k < 30; ++k) {
    px.lat.push_back(static_cast<float>(-75.0 + 5.1 * k));
    px.lon.push_back(static_cast<float>(-170.5 + 11.3 * k));
  }
  const Request r{{METOZ_OZONE}, kYear, kDay, 3 * kHour, {}, {cf, hdf}, ""};
  const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
  for (std::size_t k = 0; k < px.size(); ++k) {
    SCOPED_TRACE(testing::Message() << px.lat[k] << ", " << px.lon[k]);
    const double whole =
        bilinear([](int row, int col) { return std::round(ozone_du(0, row, col)); }, 90.0, -180.0,
                 10.0, px.lat[k], px.lon[k]);
    const double frac = bilinear([](int row, int col) { return ozone_du(1, row, col); }, 90.0,
                                 -180.0, 10.0, px.lat[k], px.lon[k]);
    EXPECT_NEAR(a.value[k], 0.5 * (whole + frac), 2e-3);
    EXPECT_NEAR(a.diff[k], std::fabs(whole - frac), 2e-3);
    EXPECT_EQ(a.flag[k], METOZ_FLAG_OK);
  }
}

}  // namespace
