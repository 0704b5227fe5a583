// Inside the pixel loop.  Which longitudes the cell search places, and the
// equivalent a far longitude is answered at: on every global grid of the
// readers' kinds every finite longitude lands on a placed one, within half an
// ulp of an exact equivalent (exactly one whenever that is a float), and a
// placed longitude is never moved.  Checked over every float near the edges of
// the grid, its wrap cell, 0 and the dateline a few turns away, and over
// random floats of every magnitude.  And the typed loop that extract_data_pts
// adapts gives what extract_data_pts gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "metoz.h"
#include "numerics/cell_location.hpp"
#include "numerics/pixel_loop.hpp"

namespace {

using metoz::interp::is_placed;
using metoz::interp::longitude_placement;
using metoz::interp::LongitudePlacement;
using metoz::interp::placed_longitude;

constexpr float kInf = std::numeric_limits<float>::infinity();

struct GridCase {
  const char *name;
  float first, step;
  int n;
  bool daily_maps;
};

// Columns as the readers build them (running sums).
std::vector<float> columns(const GridCase &g) {
  std::vector<float> lon(g.n);
  lon[0] = g.first;
  for (int i = 1; i < g.n; ++i) lon[i] = lon[i - 1] + g.step;
  return lon;
}

// Grids with a last column at or east of 0 and, for daily maps, a first one
// at or west of 0: every longitude has a placed equivalent.
const GridCase kGlobal[] = {
    {"quarter degree from -180", -180.0f, 0.25f, 1440, false},
    {"two degrees from -180", -180.0f, 2.0f, 180, false},
    {"five degrees from -180", -180.0f, 5.0f, 72, false},
    {"one degree from 0", 0.0f, 1.0f, 360, false},
    {"one degree from 0.5", 0.5f, 1.0f, 360, false},
    {"half degree from -0.75", -0.75f, 0.5f, 720, false},
    {"one degree from 200", 200.0f, 1.0f, 360, false},
    {"two columns from -180", -180.0f, 180.0f, 2, false},
    {"tenth degree from -180", -180.0f, 0.125f, 2880, false},
    {"ozone maps 1.25 from -179.375", -179.375f, 1.25f, 288, true},
    {"ozone maps 1 from -179.5", -179.5f, 1.0f, 360, true},
    {"ozone maps 30 from -180", -180.0f, 30.0f, 12, true},
    {"ozone maps 1 from 0", 0.0f, 1.0f, 360, true},
    {"ozone maps 1 from -90", -90.0f, 1.0f, 360, true},
    {"ozone maps 0.75 from -179.9", -179.875f, 0.75f, 480, true},
    {"ozone maps 2 from -358", -358.0f, 2.0f, 180, true},
    {"1.25 from -179.375, not daily maps", -179.375f, 1.25f, 288, false},
};

// Within half an ulp of the result, the longitude minus a whole number of
// turns (the remainder of a float by 360 is exact in double precision).
bool is_equivalent(float lon, float result) {
  const double r = std::fmod(static_cast<double>(lon), 360.0);
  const double half_ulp = 0.5 * (std::nextafter(std::fabs(result), kInf) - std::fabs(result));
  for (int k = -3; k <= 3; ++k) {
    if (std::fabs(r + 360.0 * k - result) <= half_ulp) return true;
  }
  return false;
}

// When some float is an exact equivalent inside the placement, the result is one.
bool exact_where_possible(const LongitudePlacement &p, float lon, float result) {
  const double r = std::fmod(static_cast<double>(lon), 360.0);
  bool any_exact = false;
  for (int k = -3; k <= 3; ++k) {
    const double x = r + 360.0 * k;
    const float f = static_cast<float>(x);
    if (static_cast<double>(f) == x && is_placed(p, f)) any_exact = true;
  }
  if (!any_exact) return true;
  for (int k = -3; k <= 3; ++k) {
    if (r + 360.0 * k == static_cast<double>(result)) return true;
  }
  return false;
}

void check(const LongitudePlacement &p, float lon, int *failures) {
  if (!std::isfinite(lon) || *failures > 10) return;
  const float got = placed_longitude(p, lon);
  const bool placed_before = is_placed(p, lon);
  if (placed_before
          ? std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(lon)
          : !(is_placed(p, got) && is_equivalent(lon, got) && exact_where_possible(p, lon, got))) {
    ++*failures;
    ADD_FAILURE() << "longitude " << lon << " (0x" << std::hex << std::bit_cast<uint32_t>(lon)
                  << std::dec << ") answered at " << got
                  << (placed_before ? ", though placed" : "");
  }
}

TEST(LongitudePlacement, EveryFiniteLongitudeLandsOnAPlacedEquivalent) {
  std::mt19937 rng(20260101);
  for (const GridCase &g : kGlobal) {
    SCOPED_TRACE(g.name);
    const std::vector<float> lon = columns(g);
    ASSERT_TRUE(metoz::interp::is_global_grid(lon.data(), g.n));
    const LongitudePlacement p = longitude_placement(lon.data(), g.n, true, g.daily_maps);
    ASSERT_GT(p.count, 0);
    int failures = 0;
    const float last = lon.back();
    for (int m = -3; m <= 3; ++m) {
      for (float edge : {lon[0], lon[1], last, lon[g.n - 2], last - 360.0f, lon[0] + 360.0f, 0.0f,
                         180.0f, -180.0f}) {
        const float e = edge + 360.0f * static_cast<float>(m);
        float up = e, down = e;
        for (int k = 0; k < 3000; ++k) {
          check(p, up, &failures);
          check(p, down, &failures);
          up = std::nextafter(up, kInf);
          down = std::nextafter(down, -kInf);
        }
      }
    }
    // Random bit patterns: floats of every magnitude.
    std::uniform_int_distribution<uint32_t> any_bits;
    for (int k = 0; k < 200000; ++k) check(p, std::bit_cast<float>(any_bits(rng)), &failures);
    std::uniform_real_distribution<float> wide(-3000.0f, 3000.0f);
    for (int k = 0; k < 200000; ++k) check(p, wide(rng), &failures);
    for (float v : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::denorm_min(),
                    -std::numeric_limits<float>::denorm_min(), 0.0f, -0.0f})
      check(p, v, &failures);
  }
}

// The placed intervals of the grids of the readers' kinds: one interval from
// the west end of the wrap cell to its east end, within -180..180 for daily
// maps; a regional grid places its own span only.
TEST(LongitudePlacement, PlacedIntervals) {
  const struct {
    const char *name;
    GridCase grid;
    bool global;
    int count;
    float lo0, hi0;
  } cases[] = {
      {"quarter degree from -180", {"", -180.0f, 0.25f, 1440, false}, true, 1, -180.25f, 180.0f},
      {"one degree from 0", {"", 0.0f, 1.0f, 360, false}, true, 1, -1.0f, 360.0f},
      // From 0.5 the wrap cell counts west of the first column for negative
      // longitudes only.
      {"one degree from 0.5", {"", 0.5f, 1.0f, 360, false}, true, 2, 0.5f, 360.5f},
      {"ozone maps", {"", -179.375f, 1.25f, 288, true}, true, 1, -180.0f, 180.0f},
      {"regional", {"", 10.0f, 1.0f, 41, false}, false, 1, 10.0f, 50.0f},
      {"regional daily maps", {"", 10.0f, 1.0f, 41, true}, false, 1, 10.0f, 50.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> lon = columns(c.grid);
    const LongitudePlacement p =
        longitude_placement(lon.data(), c.grid.n, c.global, c.grid.daily_maps);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.lo[0], c.lo0);
    EXPECT_EQ(p.hi[0], c.hi0);
  }
  // The second interval of the grid from 0.5: -0.5 up to the last float below 0.
  const std::vector<float> lon = columns({"", 0.5f, 1.0f, 360, false});
  const LongitudePlacement p = longitude_placement(lon.data(), 360, true, false);
  EXPECT_EQ(p.lo[1], -0.5f);
  EXPECT_EQ(p.hi[1], -std::numeric_limits<float>::denorm_min());
}

// Axes whose ends are not finite or not increasing move nothing, and their
// interval 0 is finite (so that a longitude inside it is).
TEST(LongitudePlacement, AxesThatPlaceNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<float>> axes = {
      {0, 1, nan}, {nan, 1, 2}, {2, 1, 0}, {-kInf, 0, 1}, {0, 1, kInf}};
  for (const auto &a : axes) {
    const LongitudePlacement p =
        longitude_placement(a.data(), static_cast<int32_t>(a.size()), false, false);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.lo[0], -std::numeric_limits<float>::max());
    EXPECT_EQ(p.hi[0], std::numeric_limits<float>::max());
    for (float v : {400.0f, -1e30f, 1.5f}) EXPECT_EQ(placed_longitude(p, v), v);
    EXPECT_TRUE(std::isinf(placed_longitude(p, kInf)));
  }
}

// The typed loop, with its spans and size_t count, against the exported
// routine on the same grid: the same bits, and the same cell record.
TEST(InterpolatePixels, GivesWhatExtractDataPtsGives) {
  const int nlat = 37, nlon = 72;
  std::vector<float> lat(nlat), lon(nlon);
  for (int j = 0; j < nlat; ++j) lat[j] = 90.0f - 5.0f * static_cast<float>(j);
  for (int i = 0; i < nlon; ++i) lon[i] = -180.0f + 5.0f * static_cast<float>(i);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(850.0f, 1084.0f), where(-400.0f, 400.0f);
  std::vector<float> f1(nlat * nlon), f2(nlat * nlon);
  for (float &v : f1) v = value(rng);
  for (float &v : f2) v = value(rng);
  f1[100] = std::numeric_limits<float>::quiet_NaN();
  std::vector<unsigned char> q1(nlat * nlon, 0), q2(nlat * nlon, 0);
  q2[200] = METOZ_QC_BAD;
  const size_t n = 300;
  std::vector<float> plat(n), plon(n);
  for (size_t p = 0; p < n; ++p) {
    plat[p] = 0.25f * where(rng);
    plon[p] = where(rng);
  }
  plat[17] = std::numeric_limits<float>::quiet_NaN();
  for (const bool clim : {true, false}) {
    SCOPED_TRACE(clim ? "climatology" : "near-real-time");
    metoz::interp::PixelLoopSetting setting;
    setting.parameter = metoz::Parameter::press;
    setting.climatology = clim;
    setting.dt1_0 = 0.25;
    setting.dt2_0 = 0.75;
    metoz::interp::GridView grid;
    grid.lat = lat;
    grid.lon = lon;
    grid.field1 = f1.data();
    grid.field2 = f2.data();
    grid.qc1 = q1.data();
    grid.qc2 = q2.data();
    std::vector<float> v(n), d(n), rv(n), rd(n);
    std::vector<int16_t> fl(n), rfl(n);
    metoz::interp::CellRecord cell{};
    metoz::interp::interpolate_pixels(setting, grid, plat, plon, {fl, v, d}, &cell);
    const int32_t dims[2] = {nlat, nlon};
    float cell_lat[4], cell_lon[4];
    extract_data_pts(clim ? 1 : 0, METOZ_PRESS, static_cast<int16_t>(n), plat.data(), plon.data(),
                     lat.data(), 0.25, 0, 0.75, 0, lon.data(), dims, q1.data(), q2.data(),
                     f1.data(), f2.data(), -1, cell_lat, cell_lon, rfl.data(), rv.data(),
                     rd.data());
    for (size_t p = 0; p < n; ++p) {
      EXPECT_EQ(std::bit_cast<uint32_t>(v[p]), std::bit_cast<uint32_t>(rv[p])) << p;
      EXPECT_EQ(std::bit_cast<uint32_t>(d[p]), std::bit_cast<uint32_t>(rd[p])) << p;
      EXPECT_EQ(fl[p], rfl[p]) << p;
    }
    EXPECT_EQ(fl[17], 1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(cell.lat[k], cell_lat[k]);
      EXPECT_EQ(cell.lon[k], cell_lon[k]);
    }
  }
}

// Several fields located once give each field what it gets alone: the six
// parameters (ozone on 16 bits) on one grid, both paths, and daily maps,
// where ozone fields are located apart from the others at the wrap.
TEST(InterpolateFields, GiveEachFieldWhatItGetsAlone) {
  const int nlat = 19, nlon = 36;
  std::vector<float> lat(nlat), lon(nlon);
  for (int j = 0; j < nlat; ++j) lat[j] = 90.0f - 10.0f * static_cast<float>(j);
  for (int i = 0; i < nlon; ++i) lon[i] = -175.0f + 10.0f * static_cast<float>(i);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), where(-400.0f, 400.0f);
  const size_t cells = static_cast<size_t>(nlat * nlon);
  struct Field {
    std::vector<float> f1, f2;
    std::vector<int16_t> o1, o2;
    std::vector<unsigned char> q1, q2;
  };
  std::vector<Field> fields(6);
  for (int parm = 0; parm < 6; ++parm) {
    Field &f = fields[parm];
    const float lo[6] = {-40, -40, 850, 0, 80, 0}, hi[6] = {40, 40, 1084, 200, 600, 100};
    for (size_t c = 0; c < cells; ++c) {
      // A value in twenty lies beyond the range, a node in twenty is bad.
      const float a = lo[parm] + (hi[parm] - lo[parm]) * 1.1f * unit(rng);
      const float b = lo[parm] + (hi[parm] - lo[parm]) * 1.1f * unit(rng);
      f.f1.push_back(a);
      f.f2.push_back(b);
      f.o1.push_back(static_cast<int16_t>(a));
      f.o2.push_back(static_cast<int16_t>(b));
      f.q1.push_back(unit(rng) < 0.05f ? METOZ_QC_BAD : 0);
      f.q2.push_back(unit(rng) < 0.05f ? METOZ_QC_BAD : 0);
    }
  }
  const size_t n = 500;
  std::vector<float> plat(n), plon(n);
  for (size_t p = 0; p < n; ++p) {
    plat[p] = 0.25f * where(rng);
    plon[p] = where(rng);
  }
  struct Case {
    const char *name;
    bool clim, maps;
    double dt1_1, dt2_1;
  };
  const Case cases[] = {{"climatology", true, false, 0, 0},
                        {"near-real-time", false, false, 0, 0},
                        {"daily maps", false, true, 1.0 / 360, 1.0 / 360}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    metoz::interp::PixelLoopSetting setting;
    setting.climatology = c.clim;
    setting.daily_maps = c.maps;
    setting.dt1_0 = 0.25;
    setting.dt1_1 = c.dt1_1;
    setting.dt2_0 = -0.75;
    setting.dt2_1 = c.dt2_1;
    std::vector<std::vector<float>> v(6, std::vector<float>(n)), d = v;
    std::vector<std::vector<int16_t>> fl(6, std::vector<int16_t>(n));
    std::vector<metoz::interp::FieldView> views;
    for (int parm = 0; parm < 6; ++parm) {
      const Field &f = fields[parm];
      const bool oz = parm == METOZ_OZONE;
      views.push_back({metoz::parameter_of(parm),
                       oz ? static_cast<const void *>(f.o1.data()) : f.f1.data(),
                       oz ? static_cast<const void *>(f.o2.data()) : f.f2.data(),
                       f.q1.data(),
                       f.q2.data(),
                       {fl[parm], v[parm], d[parm]}});
    }
    metoz::interp::CellRecord cell{};
    metoz::interp::interpolate_fields(setting, lat, lon, plat, plon, views, &cell);
    for (int parm = 0; parm < 6; ++parm) {
      SCOPED_TRACE(parm);
      setting.parameter = metoz::parameter_of(parm);
      metoz::interp::GridView grid{
          lat, lon, views[parm].field1, views[parm].field2, views[parm].qc1, views[parm].qc2};
      std::vector<float> rv(n), rd(n);
      std::vector<int16_t> rfl(n);
      metoz::interp::interpolate_pixels(setting, grid, plat, plon, {rfl, rv, rd}, &cell);
      for (size_t p = 0; p < n; ++p) {
        ASSERT_EQ(std::bit_cast<uint32_t>(v[parm][p]), std::bit_cast<uint32_t>(rv[p])) << p;
        ASSERT_EQ(std::bit_cast<uint32_t>(d[parm][p]), std::bit_cast<uint32_t>(rd[p])) << p;
        ASSERT_EQ(fl[parm][p], rfl[p]) << p;
      }
    }
  }
}

}  // namespace
