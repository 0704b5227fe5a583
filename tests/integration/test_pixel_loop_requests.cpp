// The edges of the pixel loop through whole requests: longitudes a whole turn
// away answered as their equivalents, impossible positions among good ones,
// and grids holding NaN, on the climatology path, the near-real-time path and
// the daily ozone maps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "files.hpp"
#include "legacy_request.hpp"
#include "metoz.h"
#include "temp_dir.hpp"

namespace {

constexpr int16_t kZWind = 0;
constexpr int16_t kPress = 2;
constexpr int16_t kOzone = 4;
using support::kHour;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using support::Outcome;
using support::Pixel;

struct Files {
  std::string f1, f2, f3, cor;
  int16_t year = 2023, day = 100;
  int32_t msec = 0;
};

Outcome request(const Files &f, int16_t parm, const std::vector<Pixel> &pixels) {
  const support::Call c = support::files_call(f.year, f.day, f.msec, f.f1, f.f2, f.f3, f.cor, parm);
  return support::call(c, pixels);
}

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// A field that is not linear in either index, so that a value taken from the
// wrong cell or the wrong column shows; inside every parameter's range.
double wavy(int parm, int row, int col) {
  const double w = std::sin(0.7 * row) + std::cos(0.45 * col) + 0.0001 * row * col;
  switch (parm) {
    case kZWind:
      return 3 + 4 * w;
    case kPress:
      return 990 + 20 * w;
    case kOzone:
      return 300 + 30 * w;
    default:
      return 50 + 10 * w;
  }
}

// Climatology: 90 to -90 and -180 to 178 by 2 degrees (global).
std::string write_global_climatology(const fixture::TempDir &dir, const std::string &name,
                                     const fixture::ClimValue &value = nullptr) {
  fixture::ClimOptions o;
  o.nlat = 91;
  o.nlon = 180;
  o.geom = {2.0f, 2.0f, -90.0f, -180.0f};
  o.value = value ? value : [](int parm, int, int row, int col) { return wavy(parm, row, col); };
  const std::string path = dir.path(name);
  fixture::write_climatology(path, o);
  return path;
}

// Three analyses at 00:00, 06:00 and 12:00 of day 100 of 2023: 90 to -90 by 5
// and -180 to 175 by 5 (global), z_wind and press.
Files write_analyses(const fixture::TempDir &dir, const std::string &stem,
                     const fixture::NrtValue &second = nullptr) {
  Files f;
  std::string *names[3] = {&f.f1, &f.f2, &f.f3};
  for (int t = 0; t < 3; ++t) {
    fixture::NrtOptions o;
    o.nlat = 37;
    o.nlon = 72;
    o.geom = {5.0f, 5.0f, -90.0f, -180.0f};
    o.start_year = o.end_year = 2023;
    o.start_day = o.end_day = 100;
    o.start_msec = o.end_msec = 6 * kHour * t;
    o.parms = {kZWind, kPress};
    o.data_source = "GRIDDED";
    o.value = [t](int parm, int row, int col) { return wavy(parm, row + 3 * t, col + t); };
    if (t == 1 && second) o.value = second;
    *names[t] = dir.path(stem + std::to_string(t) + ".hdf");
    fixture::write_nrt(*names[t], o);
  }
  f.msec = 90 * 60000;  // 01:30, between the first two
  return f;
}

// Daily ozone maps (named OMI) of days 100, 101 and 102 of 2023: 60 to -60
// by 40 and -180 to 150 by 30 (global); 18:00 of day 100 lies between the
// first two, with offsets that follow the longitude.
Files write_daily_maps(const fixture::TempDir &dir) {
  Files f;
  std::string *names[3] = {&f.f1, &f.f2, &f.f3};
  for (int t = 0; t < 3; ++t) {
    fixture::NrtOptions o;
    o.nlat = 4;
    o.nlon = 12;
    o.geom = {40.0f, 30.0f, -60.0f, -180.0f};
    o.start_year = o.end_year = 2023;
    o.start_day = static_cast<int16_t>(100 + t);
    o.end_day = static_cast<int16_t>(101 + t);
    o.parms = {kOzone};
    o.data_source = "AURAOMI";
    o.value = [t](int parm, int row, int col) { return wavy(parm, row + t, 2 * col + t); };
    *names[t] = dir.path("day" + std::to_string(100 + t) + "_OMI.hdf");
    fixture::write_nrt(*names[t], o);
  }
  f.msec = 18 * kHour;
  return f;
}

struct Far {
  float lon, equivalent;
};

// Far longitudes and their placed equivalents: on the climatology's grid the
// wrap cell runs from -182 to 180, on the analyses' from -185 to 180.
const Far kFar[] = {
    {360.0f, 0.0f},  {200.0f, -160.0f}, {539.5f, 179.5f},  {-725.0f, -5.0f},
    {359.5f, -0.5f}, {1e7f, -80.0f},    {-190.0f, 170.0f}, {900.25f, 180.25f - 360.0f}};

// Each far longitude and its equivalent, at a few latitudes, in one request;
// every pair gets the same value, difference and flag, bit for bit.
void expect_equivalents(const Files &f, int16_t parm, const std::vector<Far> &far) {
  std::vector<Pixel> px;
  for (const Far &c : far) {
    for (float lat : {-61.3f, 0.0f, 12.5f, 47.9f}) {
      px.push_back({lat, c.lon});
      px.push_back({lat, c.equivalent});
    }
  }
  const Outcome r = request(f, parm, px);
  ASSERT_EQ(r.rc, 0) << r.printed;
  for (size_t i = 0; i < px.size(); i += 2) {
    SCOPED_TRACE(testing::Message() << "latitude " << px[i].lat << ", longitude " << px[i].lon
                                    << " against " << px[i + 1].lon);
    EXPECT_EQ(bits(r.value[i]), bits(r.value[i + 1]))
        << r.value[i] << " against " << r.value[i + 1];
    EXPECT_EQ(bits(r.diff[i]), bits(r.diff[i + 1])) << r.diff[i] << " against " << r.diff[i + 1];
    EXPECT_EQ(r.flag[i], r.flag[i + 1]);
    EXPECT_EQ(r.flag[i], 0);
  }
}

TEST(FarLongitudes, ClimatologyAnswersAsTheEquivalent) {
  fixture::TempDir dir;
  Files f;
  f.f1 = write_global_climatology(dir, "clim.hdf");
  f.day = 15;
  for (int16_t parm : {kZWind, kPress, kOzone}) {
    SCOPED_TRACE("parameter " + std::to_string(parm));
    expect_equivalents(f, parm, {std::begin(kFar), std::end(kFar)});
  }
}

// The example: a pressure field linear in longitude gave -5457 hPa at
// 359.5 with flag 0 (extrapolated across half the globe); now the value at
// -0.5, inside the field's range.
TEST(FarLongitudes, LinearPressureAt359_5IsThatAtMinus0_5) {
  fixture::TempDir dir;
  Files f;
  f.f1 = write_global_climatology(dir, "linear.hdf", [](int, int, int row, int col) {
    return 960.0 + (90 - 2 * row) / 2.0 + (-180 + 2 * col) / 4.0;
  });
  f.day = 15;
  const Outcome r = request(f, kPress, {{10.0f, 359.5f}, {10.0f, -0.5f}});
  ASSERT_EQ(r.rc, 0) << r.printed;
  EXPECT_EQ(r.value[0], 964.875f);
  EXPECT_EQ(bits(r.value[0]), bits(r.value[1]));
  EXPECT_EQ(r.flag[0], 0);
}

TEST(FarLongitudes, NearRealTimeAnswersAsTheEquivalent) {
  fixture::TempDir dir;
  const Files f = write_analyses(dir, "a");
  for (int16_t parm : {kZWind, kPress}) {
    SCOPED_TRACE("parameter " + std::to_string(parm));
    expect_equivalents(f, parm, {std::begin(kFar), std::end(kFar)});
  }
}

// Daily maps join at the dateline: their wrap cell counts only from -180 to
// 180, and the longitude-dependent offsets are those of the equivalent.
TEST(FarLongitudes, DailyOzoneMapsAnswerAsTheEquivalentWithItsOffsets) {
  fixture::TempDir dir;
  const Files f = write_daily_maps(dir);
  expect_equivalents(f, kOzone,
                     {{360.0f, 0.0f},
                      {200.0f, -160.0f},
                      {539.5f, 179.5f},
                      {-725.0f, -5.0f},
                      {180.5f, -179.5f},
                      {-185.0f, 175.0f},
                      {-540.0f, -180.0f},
                      {540.0f, 180.0f},
                      {1e7f, -80.0f}});
  // The offsets do follow the longitude here: the two sides of the dateline
  // differ.
  const Outcome r = request(f, kOzone, {{0.0f, -180.0f}, {0.0f, 180.0f}});
  ASSERT_EQ(r.rc, 0) << r.printed;
  EXPECT_NE(r.value[0], r.value[1]);
}

// Impossible positions among good ones: flag 1, difference 0 and the
// parameter's default; every good pixel as if alone, bit for bit.
void expect_impossible_among_good(const Files &f, int16_t parm, float dflt) {
  const std::vector<Pixel> px = {
      {10.0f, 20.0f},  {kNaN, 20.0f},  {-33.3f, 123.4f}, {10.0f, kNaN},
      {95.0f, 20.0f},  {-90.5f, 0.0f}, {90.0f, 10.0f},   {-90.0f, -170.0f},
      {10.0f, kInf},   {kInf, 0.0f},   {-kInf, -kInf},   {45.0f, 400.0f},
      {1e30f, 400.0f}, {kNaN, kNaN},   {0.0f, -180.0f},  {std::nextafter(90.0f, kInf), 0.0f}};
  const bool impossible[] = {false, true, false, true,  true, true, false, false,
                             true,  true, true,  false, true, true, false, true};
  const Outcome r = request(f, parm, px);
  ASSERT_EQ(r.rc, 0) << r.printed;
  for (size_t i = 0; i < px.size(); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "pixel " << i << " at (" << px[i].lat << ", " << px[i].lon << ")");
    if (impossible[i]) {
      EXPECT_EQ(bits(r.value[i]), bits(dflt));
      EXPECT_EQ(bits(r.diff[i]), bits(0.0f));
      EXPECT_EQ(r.flag[i], 1);
    } else {
      const Outcome alone = request(f, parm, {px[i]});
      ASSERT_EQ(alone.rc, 0) << alone.printed;
      EXPECT_EQ(bits(r.value[i]), bits(alone.value[0]));
      EXPECT_EQ(bits(r.diff[i]), bits(alone.diff[0]));
      EXPECT_EQ(r.flag[i], alone.flag[0]);
      EXPECT_FALSE(std::isnan(r.value[i]));
    }
  }
}

TEST(ImpossiblePositions, ClimatologyGivesTheDefaultAndFlag1) {
  fixture::TempDir dir;
  Files f;
  f.f1 = write_global_climatology(dir, "clim.hdf");
  f.day = 15;
  expect_impossible_among_good(f, kZWind, 6.0f);
  expect_impossible_among_good(f, kPress, 1013.0f);
  expect_impossible_among_good(f, kOzone, 360.0f);
}

TEST(ImpossiblePositions, NearRealTimeGivesTheDefaultAndFlag1) {
  fixture::TempDir dir;
  const Files f = write_analyses(dir, "a");
  expect_impossible_among_good(f, kZWind, 6.0f);
  expect_impossible_among_good(f, kPress, 1013.0f);
}

TEST(ImpossiblePositions, DailyOzoneMapsGiveTheDefaultAndFlag1) {
  fixture::TempDir dir;
  expect_impossible_among_good(write_daily_maps(dir), kOzone, 360.0f);
}

// Pixels around grid nodes (row 20, columns 40 and 41 of the climatology;
// row 7, columns 10 and 11 of the analyses) and far from them.
const std::vector<Pixel> kAroundNodes = {{50.3f, -99.1f},  {49.0f, -98.5f},  {51.9f, -100.0f},
                                         {50.0f, -98.0f},  {48.5f, -97.5f},  {52.0f, -96.3f},
                                         {55.5f, -127.5f}, {52.5f, -127.0f}, {57.0f, -123.0f},
                                         {53.3f, -124.9f}, {0.0f, 0.0f},     {-45.0f, 100.0f}};

// Both results the same, bit for bit, and no NaN.
void expect_same(const Outcome &with_nan, const Outcome &outside) {
  ASSERT_EQ(with_nan.rc, 0) << with_nan.printed;
  ASSERT_EQ(outside.rc, 0) << outside.printed;
  for (size_t i = 0; i < with_nan.value.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "pixel " << i);
    EXPECT_EQ(bits(with_nan.value[i]), bits(outside.value[i]))
        << with_nan.value[i] << " against " << outside.value[i];
    EXPECT_EQ(bits(with_nan.diff[i]), bits(outside.diff[i]));
    EXPECT_EQ(with_nan.flag[i], outside.flag[i]);
    EXPECT_FALSE(std::isnan(with_nan.value[i]) || std::isnan(with_nan.diff[i]));
  }
}

// A climatology whose grid holds NaN gives what the same grid with an
// out-of-range value there gives (today it gave NaN with flag 0).
TEST(NaNGrids, ClimatologyNaNNodesAreMendedLikeOutOfRangeOnes) {
  fixture::TempDir dir;
  const auto with = [](double bad) {
    return [bad](int parm, int, int row, int col) {
      // One node, then a whole cell of four, then three of a cell.
      const bool node = (row == 20 && col == 40) ||
                        ((row == 17 || row == 18) && (col == 26 || col == 27)) ||
                        (row == 25 && (col == 90 || col == 91)) || (row == 26 && col == 90);
      return node && parm != kOzone ? bad : wavy(parm, row, col);
    };
  };
  Files nan_files, outside_files;
  nan_files.f1 = write_global_climatology(dir, "nan.hdf", with(std::nan("")));
  outside_files.f1 = write_global_climatology(dir, "outside.hdf", with(-99999.0));
  nan_files.day = outside_files.day = 15;
  std::vector<Pixel> px = kAroundNodes;
  px.insert(px.end(), {{39.0f, 0.5f}, {38.5f, 1.9f}, {39.9f, 1.0f}, {37.1f, 0.2f}});
  for (int16_t parm : {kZWind, kPress}) {
    SCOPED_TRACE("parameter " + std::to_string(parm));
    expect_same(request(nan_files, parm, px), request(outside_files, parm, px));
  }
}

// Analyses whose second time holds NaN give what the same analyses with an
// out-of-range value there give (today the default with flag 0).
TEST(NaNGrids, NearRealTimeNaNNodesAreMendedLikeOutOfRangeOnes) {
  fixture::TempDir dir;
  const auto with = [](double bad) {
    return [bad](int parm, int row, int col) {
      const bool node = (row == 7 && (col == 16 || col == 17)) || (row == 8 && col == 16) ||
                        (row >= 6 && row <= 7 && col >= 10 && col <= 11);
      return node ? bad : wavy(parm, row + 3, col + 1);
    };
  };
  const Files nan_files = write_analyses(dir, "nan", with(std::nan("")));
  const Files outside_files = write_analyses(dir, "outside", with(-99999.0));
  for (int16_t parm : {kZWind, kPress}) {
    SCOPED_TRACE("parameter " + std::to_string(parm));
    expect_same(request(nan_files, parm, kAroundNodes), request(outside_files, parm, kAroundNodes));
  }
}

}  // namespace
