// Climatology requests end to end: argument checks, the month's field
// interpolated to the pixels, and what a request reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "descriptors.hpp"
#include "files.hpp"
#include "legacy/state.hpp"
#include "legacy_request.hpp"
#include "metoz.h"
#include "temp_dir.hpp"

namespace {

using namespace fixture;
// The pool of the exported routines' State.
metoz::Pool &pool() { return metoz::default_state().pool; }

constexpr int kOzone = 4;
constexpr float kValueSentinel = -7.5f;
constexpr float kDiffSentinel = -8.5f;
constexpr int16_t kFlagSentinel = 77;

// Each parameter's field is linear in latitude and longitude, shifted by the
// month, with dyadic coefficients: every grid value, and every bilinear
// value at a dyadic pixel, is exact in single precision, and each lies inside
// the parameter's valid range.
double field(int parm, int month, double lat, double lon) {
  switch (parm) {
    case 0:
      return month / 4.0 + lat / 8 + lon / 16;
    case 1:
      return -month / 4.0 + lat / 16 - lon / 8;
    case 2:
      return 960 + month + lat / 2 + lon / 4;
    case 3:
      return 100 + month + lat / 4 + lon / 8;
    case 4:
      return 260 + 10 * month + lat + lon / 2;
    default:
      return 50 + month + lat / 8 + lon / 16;
  }
}

// A grid of nlat rows from north to south and nlon columns from west to east.
struct Grid {
  int32_t nlat, nlon;
  Geometry geom;
  double lat(int row) const { return geom.sw_lat + (nlat - 1 - row) * double(geom.lat_step); }
  double lon(int col) const { return geom.sw_lon + col * double(geom.lon_step); }
};

// Global: 90 to -90 and -180 to 178 by 2 degrees, so that one more step past
// the last column comes back to the first.
const Grid kGlobal{91, 180, {2.0f, 2.0f, -90.0f, -180.0f}};

ClimOptions linear_clim(const Grid &g, double offset = 0.0) {
  ClimOptions o;
  o.nlat = g.nlat;
  o.nlon = g.nlon;
  o.geom = g.geom;
  o.value = [g, offset](int parm, int month, int row, int col) {
    return field(parm, month, g.lat(row), g.lon(col)) + offset;
  };
  return o;
}

using support::Pixel;
using Result = support::Outcome;

// One request with outputs one element longer than npix (at least 5),
// preset to sentinels, and standard output captured.
struct Call {
  std::vector<Pixel> pixels;
  int32_t year = 2023, day = 15;
  const char *f1 = nullptr;
  const char *f2 = nullptr;
  const char *f3 = nullptr;
  int32_t parm = 0;
  int32_t npix = -1000;     // default: the number of pixels
  bool full_words = false;  // through get_ancillary_
};

Result run(const Call &c) {
  support::Call s;
  if (c.npix != -1000) s.npix = c.npix;
  s.year = c.year;
  s.day = c.day;
  s.eday = 0;
  s.f1 = c.f1;
  s.f2 = c.f2;
  s.f3 = c.f3;
  s.cor = "";
  s.parm = c.parm;
  s.sentinels = {kValueSentinel, kDiffSentinel, kFlagSentinel};
  s.room = std::max<size_t>(c.pixels.size(), 4) + 1;
  s.full_words = c.full_words;
  return support::call(s, c.pixels);
}

// The pixels' values are the linear field itself, with zero difference and
// no flag, and nothing past npix is written.
void expect_linear(const Result &r, const std::vector<Pixel> &px, int parm, int month,
                   double offset = 0.0) {
  ASSERT_EQ(r.rc, 0) << r.printed;
  EXPECT_EQ(r.printed, "");
  for (size_t i = 0; i < px.size(); ++i) {
    SCOPED_TRACE("pixel " + std::to_string(px[i].lat) + ", " + std::to_string(px[i].lon));
    EXPECT_EQ(r.value[i], static_cast<float>(field(parm, month, px[i].lat, px[i].lon) + offset));
    EXPECT_EQ(r.diff[i], 0.0f);
    EXPECT_EQ(r.flag[i], 0);
  }
  EXPECT_EQ(r.value[px.size()], kValueSentinel);
  EXPECT_EQ(r.diff[px.size()], kDiffSentinel);
  EXPECT_EQ(r.flag[px.size()], kFlagSentinel);
}

bool untouched(const Result &r) {
  for (size_t i = 0; i < r.value.size(); ++i) {
    if (r.value[i] != kValueSentinel || r.diff[i] != kDiffSentinel || r.flag[i] != kFlagSentinel)
      return false;
  }
  return true;
}

const std::vector<Pixel> kInterior = {{10.5f, 33.25f},   {-47.75f, -101.5f}, {0.0f, 0.0f},
                                      {90.0f, -180.0f},  {-90.0f, 178.0f},   {89.5f, 177.5f},
                                      {-89.0f, -179.0f}, {-0.125f, 0.0625f}};

class ClimatologyRequest : public ::testing::Test {
 protected:
  // Each test starts from a State that has obtained and read nothing.
  void SetUp() override { metoz::reset_default_state(); }

  std::string write(const ClimOptions &o, const std::string &name = "clim.hdf") {
    const std::string p = tmp.path(name);
    write_climatology(p, o);
    return p;
  }
  std::string write(const Hdf4Layout &s, const std::string &name) {
    const std::string p = tmp.path(name);
    write_hdf4(p, s);
    return p;
  }
  TempDir tmp;
};

// ---------------------------------------------------------- interpolation

TEST_F(ClimatologyRequest, LinearFieldIsReproducedExactlyForEveryParameter) {
  const std::string path = write(linear_clim(kGlobal));
  for (int parm = 0; parm < 6; ++parm) {
    SCOPED_TRACE("parm " + std::to_string(parm));
    Call c;
    c.pixels = kInterior;
    c.day = 100;  // April
    c.f1 = path.c_str();
    c.parm = static_cast<int16_t>(parm);
    expect_linear(run(c), kInterior, parm, 4);
  }
}

// Across the dateline the cell joins the last column (178) to the first
// (-180, taken as 180); the field is linear in longitude on each side, so the
// value there is the straight blend of the two edge columns.
TEST_F(ClimatologyRequest, GlobalGridIsInterpolatedAcrossTheDateline) {
  const std::string path = write(linear_clim(kGlobal));
  const std::vector<Pixel> px = {{10.5f, 179.0f},   {10.5f, -181.0f}, {-33.0f, 180.0f},
                                 {-33.0f, -180.0f}, {60.25f, 178.5f}, {60.25f, -180.5f},
                                 {-2.0f, 179.75f}};
  for (int parm : {0, 2, kOzone}) {
    SCOPED_TRACE("parm " + std::to_string(parm));
    Call c;
    c.pixels = px;
    c.f1 = path.c_str();
    c.parm = static_cast<int16_t>(parm);
    const Result r = run(c);
    ASSERT_EQ(r.rc, 0) << r.printed;
    for (size_t i = 0; i < px.size(); ++i) {
      SCOPED_TRACE("lon " + std::to_string(px[i].lon));
      const double phi = px[i].lat;
      double expected = field(parm, 1, phi, px[i].lon);
      if (px[i].lon > 178.0f || px[i].lon < -180.0f) {
        const double east = px[i].lon < 0 ? px[i].lon + 360.0 : px[i].lon;
        const double at_first = field(parm, 1, phi, -180.0), at_last = field(parm, 1, phi, 178.0);
        expected = at_first + (east - 180.0) * (at_last - at_first) / (178.0 - 180.0);
      }
      EXPECT_EQ(r.value[i], static_cast<float>(expected));
      EXPECT_EQ(r.flag[i], 0);
    }
  }
}

// A regional grid extrapolates linearly in longitude beyond its edges and
// takes its edge row north or south of it.
TEST_F(ClimatologyRequest, RegionalGridEdges) {
  const Grid regional{21, 21, {2.0f, 2.0f, 0.0f, 10.0f}};  // 40..0 by 10..50
  const std::string path = write(linear_clim(regional));
  Call c;
  c.pixels = {{20.5f, 30.25f}, {20.5f, 55.0f}, {20.5f, 5.0f}, {50.0f, 30.0f}, {-5.0f, 31.0f}};
  c.f1 = path.c_str();
  c.parm = 2;
  const Result r = run(c);
  ASSERT_EQ(r.rc, 0);
  const double want[] = {field(2, 1, 20.5, 30.25), field(2, 1, 20.5, 55.0), field(2, 1, 20.5, 5.0),
                         field(2, 1, 40.0, 30.0), field(2, 1, 0.0, 31.0)};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r.value[i], static_cast<float>(want[i])) << i;
}

// A grid of one row or one column has no cell to search; the pixels still get
// their values, without hanging or reading past the grid.
TEST_F(ClimatologyRequest, GridsOfOneRowOrOneColumn) {
  struct Case {
    const char *name;
    Grid grid;
  };
  const Case cases[] = {
      {"one_row", {1, 4, {5.0f, 10.0f, 10.0f, 0.0f}}},
      {"one_column", {3, 1, {10.0f, 5.0f, 0.0f, 15.0f}}},
      {"one_point", {1, 1, {1.0f, 1.0f, -20.0f, 40.0f}}},
  };
  alarm(60);  // a search that never ends fails the test instead of hanging it
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = write(linear_clim(k.grid), std::string(k.name) + ".hdf");
    Call c;
    c.pixels = {{45.0f, 5.0f}, {-80.0f, 25.0f}, {10.0f, 0.0f}, {12.5f, 30.0f}, {3.0f, 40.0f}};
    c.f1 = path.c_str();
    const Result r = run(c);
    ASSERT_EQ(r.rc, 0);
    const double top = k.grid.lat(0), bottom = k.grid.lat(k.grid.nlat - 1);
    for (size_t i = 0; i < c.pixels.size(); ++i) {
      SCOPED_TRACE(i);
      // One row: the row's latitude everywhere; several rows: the edge row
      // outside them.  One column: its longitude everywhere.
      double phi = c.pixels[i].lat;
      if (k.grid.nlat == 1 || phi > top || phi < bottom) {
        phi = k.grid.nlat == 1 ? top : (phi > 0 ? top : bottom);
      }
      const double lambda = k.grid.nlon == 1 ? k.grid.lon(0) : c.pixels[i].lon;
      EXPECT_EQ(r.value[i], static_cast<float>(field(0, 1, phi, lambda)));
      EXPECT_EQ(r.flag[i], 0);
    }
  }
  alarm(0);
}

TEST_F(ClimatologyRequest, QcSlicesPlayNoPartOnTheClimatologyPath) {
  const std::string path = write(linear_clim(kGlobal));
  pool().obtain();
  std::memset(pool().qc_buf, METOZ_QC_BAD, 12 * metoz::kGridUnit);
  Call c;
  c.pixels = kInterior;
  c.f1 = path.c_str();
  c.parm = 3;
  expect_linear(run(c), kInterior, 3, 1);
}

// ------------------------------------------------------- argument checks

TEST_F(ClimatologyRequest, ArgumentErrorsPrintTheirTextAndWriteOnlyThePresetFlags) {
  const std::string path = write(linear_clim(kGlobal));
  const std::string long_name(255, 'l');
  struct Case {
    const char *name;
    const char *f1;
    const char *f2;
    const char *f3;
    int16_t parm;
    const char *printed;
    bool flags_preset;
  };
  const char *const valid = path.c_str();
  // clang-format off
  const Case cases[] = {
      {"filename1_null", nullptr, nullptr, nullptr, 0, "****ERROR: get_ancillary: File name error: filename1 equals NULL", false},
      {"filename1_empty", "", nullptr, nullptr, 0, "****ERROR: get_ancillary: File name error: filename1 equals NULL", false},
      {"filename1_empty_others_given", "", "b", "c", 0, "****ERROR: get_ancillary: File name error: filename1 equals NULL", false},
      {"filename3_null", valid, "b", nullptr, 0, "****ERROR: get_ancillary: File name error: filename3 equals NULL ", false},
      {"filename3_empty", valid, "b", "", 0, "****ERROR: get_ancillary: File name error: filename3 equals NULL ", false},
      {"filename3_checked_before_parm", valid, "b", "", 9, "****ERROR: get_ancillary: File name error: filename3 equals NULL ", false},
      {"parm_6", valid, nullptr, nullptr, 6, "****ERROR: get_ancillary: Invalid parm_flag input ", true},
      {"parm_minus_1", valid, "", "c", -1, "****ERROR: get_ancillary: Invalid parm_flag input ", true},
      {"parm_32767", valid, nullptr, nullptr, 32767, "****ERROR: get_ancillary: Invalid parm_flag input ", true},
      {"parm_minus_32768", valid, nullptr, nullptr, -32768, "****ERROR: get_ancillary: Invalid parm_flag input ", true},
      {"filename1_too_long", long_name.c_str(), nullptr, nullptr, 0,
       "****ERROR: get_ancillary: File name error: filename1 is longer than 254 characters", false},
      {"filename2_too_long", valid, long_name.c_str(), "c", 0,
       "****ERROR: get_ancillary: File name error: filename2 is longer than 254 characters", false},
      {"filename3_too_long", valid, "b", long_name.c_str(), 0,
       "****ERROR: get_ancillary: File name error: filename3 is longer than 254 characters", false},
  };
  // clang-format on
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Call c;
    c.pixels = {{1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 3.0f}};
    c.f1 = k.f1;
    c.f2 = k.f2;
    c.f3 = k.f3;
    c.parm = k.parm;
    const Result r = run(c);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.printed, k.printed);
    for (size_t i = 0; i < r.flag.size(); ++i) {
      EXPECT_EQ(r.flag[i], k.flags_preset && i < 3 ? -1 : kFlagSentinel) << i;
      EXPECT_EQ(r.value[i], kValueSentinel) << i;
      EXPECT_EQ(r.diff[i], kDiffSentinel) << i;
    }
    EXPECT_EQ(pool().error_flag, -1);
  }
}

TEST_F(ClimatologyRequest, LongNameErrorIsLeftInErrMsg) {
  const std::string long_name(300, 'l');
  Call c;
  c.pixels = {{1.0f, 1.0f}};
  c.f1 = long_name.c_str();
  std::strcpy(ERR_MSG, "untouched");
  EXPECT_EQ(run(c).rc, -1);
  EXPECT_STREQ(ERR_MSG, "get_ancillary: File name error: filename1 is longer than 254 characters");
}

// A name one character too long is neither read nor recorded: had it been
// cut to fit the record, the request for its 254-character prefix would
// find it resident and read nothing.
TEST_F(ClimatologyRequest, TooLongNameIsNeitherReadNorRecorded) {
  const std::string dir = tmp.path("");
  ASSERT_LT(dir.size() + 1, 254u);
  const std::string fits = dir + std::string(254 - dir.size(), 'f');
  const std::string too_long = fits + "x";
  ASSERT_EQ(fits.size(), 254u);
  write_climatology(fits, linear_clim(kGlobal));
  write_climatology(too_long, linear_clim(kGlobal, 5.0));

  Call c;
  c.pixels = kInterior;
  c.f1 = too_long.c_str();
  const Result refused = run(c);
  EXPECT_EQ(refused.rc, -1);
  EXPECT_EQ(refused.printed,
            "****ERROR: get_ancillary: File name error: filename1 is longer than 254 characters");
  EXPECT_TRUE(untouched(refused));
  EXPECT_EQ(pool().error_flag, -1);

  c.f1 = fits.c_str();
  expect_linear(run(c), kInterior, 0, 1);
}

TEST_F(ClimatologyRequest, FirstRequestObtainsThePoolEvenWhenRefused) {
  ASSERT_EQ(pool().qc_buf, nullptr);
  Call c;
  c.pixels = {{1.0f, 1.0f}};
  EXPECT_EQ(run(c).rc, -1);
  EXPECT_NE(pool().qc_buf, nullptr);
  EXPECT_NE(pool().uvpph_buf, nullptr);
  EXPECT_NE(pool().oz_buf, nullptr);
  EXPECT_NE(pool().oz_lon, nullptr);
}

TEST_F(ClimatologyRequest, EmptySecondNameSelectsTheClimatologyWhateverTheThird) {
  const std::string path = write(linear_clim(kGlobal));
  Call c;
  c.pixels = kInterior;
  c.f1 = path.c_str();
  c.f2 = "";
  c.f3 = "ignored.hdf";
  expect_linear(run(c), kInterior, 0, 1);
}

// --------------------------------------------------------- failed reads

TEST_F(ClimatologyRequest, FailedReadPrintsTheReadersTextAndZeroesTheValues) {
  const std::string missing = tmp.path("absent.hdf");
  ClimOptions two_months = linear_clim(kGlobal);
  two_months.months = {1, 2};
  const std::string partial = write(two_months, "partial.hdf");
  struct Case {
    const char *name;
    std::string file;
    int16_t parm;
    std::string printed;
  };
  // clang-format off
  const Case cases[] = {
      {"no_file", missing, 2, "\n****ERROR: get_ancillary: openHDF: Cannot open file -- SDstart failed on " + missing + "\n"},
      {"no_vgroup", partial, kOzone, "\n****ERROR: get_ancillary: get_clim_data: Vfind failed to find vgroup March\n"},
  };
  // clang-format on
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Call c;
    c.pixels = {{1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 3.0f}};
    c.day = 80;
    c.f1 = k.file.c_str();
    c.parm = k.parm;
    const Result r = run(c);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.printed, k.printed);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.flag[i], -1);
      EXPECT_EQ(r.value[i], 0.0f);
      EXPECT_FALSE(std::signbit(r.value[i]));
      EXPECT_EQ(r.diff[i], kDiffSentinel);
    }
    EXPECT_EQ(r.flag[3], kFlagSentinel);
    EXPECT_EQ(r.value[3], kValueSentinel);
    EXPECT_EQ(pool().error_flag, k.parm);
  }
}

// An argument error after a failed read leaves the failure on record.
TEST_F(ClimatologyRequest, ArgumentErrorLeavesTheFailedReadOnRecord) {
  const std::string missing = tmp.path("absent.hdf");
  Call c;
  c.pixels = {{1.0f, 1.0f}};
  c.f1 = missing.c_str();
  c.parm = 2;
  EXPECT_EQ(run(c).rc, -1);
  EXPECT_EQ(pool().error_flag, 2);
  c.parm = 9;
  EXPECT_EQ(run(c).rc, -1);
  c.f1 = "";
  EXPECT_EQ(run(c).rc, -1);
  EXPECT_EQ(pool().error_flag, 2);
}

// ------------------------------------------------------------- residency

TEST_F(ClimatologyRequest, RepeatedRequestReadsNothing) {
  const std::string path = write(linear_clim(kGlobal));
  Call c;
  c.pixels = kInterior;
  c.day = 200;
  c.f1 = path.c_str();
  c.parm = 5;
  const Result first = run(c);
  expect_linear(first, kInterior, 5, 7);
  std::filesystem::remove(path);
  const Result second = run(c);
  expect_linear(second, kInterior, 5, 7);
  EXPECT_EQ(second.value, first.value);
}

TEST_F(ClimatologyRequest, NewMonthRereads) {
  const std::string path = write(linear_clim(kGlobal));
  Call c;
  c.pixels = kInterior;
  c.f1 = path.c_str();
  c.day = 15;
  expect_linear(run(c), kInterior, 0, 1);
  c.day = 46;
  expect_linear(run(c), kInterior, 0, 2);
  std::filesystem::remove(path);
  expect_linear(run(c), kInterior, 0, 2);  // still resident
  c.day = 15;
  const Result r = run(c);
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(
      r.printed,
      "\n****ERROR: get_ancillary: openHDF: Cannot open file -- SDstart failed on " + path + "\n");
}

TEST_F(ClimatologyRequest, NewFileRereads) {
  const std::string a = write(linear_clim(kGlobal), "a.hdf");
  const std::string b = write(linear_clim(kGlobal, 1.0), "b.hdf");
  Call c;
  c.pixels = kInterior;
  c.f1 = a.c_str();
  expect_linear(run(c), kInterior, 0, 1);
  c.f1 = b.c_str();
  expect_linear(run(c), kInterior, 0, 1, 1.0);
  std::filesystem::remove(a);
  c.f1 = a.c_str();
  EXPECT_EQ(run(c).rc, -1);
}

// The failed read is on record, so the same request reads the file again
// instead of taking what the first one left in the buffers.
TEST_F(ClimatologyRequest, FailedReadIsFollowedByAReread) {
  ClimOptions partial = linear_clim(kGlobal);
  partial.months = {1, 2};
  const std::string path = write(partial);
  Call c;
  c.pixels = kInterior;
  c.day = 70;  // March 2023
  c.f1 = path.c_str();
  c.parm = 1;
  const Result failed = run(c);
  EXPECT_EQ(failed.rc, -1);
  EXPECT_EQ(failed.printed,
            "\n****ERROR: get_ancillary: get_clim_data: Vfind failed to find vgroup March\n");

  write(linear_clim(kGlobal));
  expect_linear(run(c), kInterior, 1, 3);
  EXPECT_EQ(pool().error_flag, -1);
}

TEST_F(ClimatologyRequest, DayOfYearChoosesTheMonth) {
  const std::string path = write(linear_clim(kGlobal));
  struct Case {
    const char *name;
    int16_t year, day;
    int month;
  };
  const Case cases[] = {
      {"day_60_common_year_is_march", 2023, 60, 3},
      {"day_60_leap_year_is_february", 2024, 60, 2},
      {"day_0_is_january", 2023, 0, 1},
      {"negative_day_is_january", 2024, -3, 1},
      {"first_day", 2023, 1, 1},
      {"day_335_common_year_is_december", 2023, 335, 12},
      {"day_335_leap_year_is_november", 2024, 335, 11},
      {"last_day_of_leap_year", 2024, 366, 12},
      {"day_400_is_december", 2023, 400, 12},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Call c;
    c.pixels = kInterior;
    c.year = k.year;
    c.day = k.day;
    c.f1 = path.c_str();
    c.parm = kOzone;
    expect_linear(run(c), kInterior, kOzone, k.month);
  }
}

// The parameter's buffers: its own grid block pair, and the coordinates and
// dims of the climatology path (shared by all but ozone).
TEST_F(ClimatologyRequest, EachParameterReadsIntoItsOwnBuffers) {
  struct Case {
    int16_t parm;
    size_t first_unit;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 4}};
  const std::string path = write(linear_clim(kGlobal));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.parm);
    Call c;
    c.pixels = kInterior;
    c.f1 = path.c_str();
    c.parm = k.parm;
    expect_linear(run(c), kInterior, k.parm, 1);
    EXPECT_EQ(pool().parm_buf1, pool().uvpph_buf + k.first_unit * metoz::kGridUnit);
    EXPECT_EQ(pool().parm_buf2, pool().uvpph_buf + (k.first_unit + 5) * metoz::kGridUnit);
    EXPECT_EQ(pool().lat_buf, pool().c_uvpph_lat);
    EXPECT_EQ(pool().lon_buf, pool().c_uvpph_lon);
    EXPECT_EQ(pool().c_uvpph_dims[0], kGlobal.nlat);
    EXPECT_EQ(pool().c_uvpph_dims[1], kGlobal.nlon);
    // Row 1, column 2 of the field, in the first block.
    const float *block = static_cast<const float *>(pool().parm_buf1);
    EXPECT_EQ(block[1 * kGlobal.nlon + 2], static_cast<float>(field(k.parm, 1, 88.0, -176.0)));
  }
  Call c;
  c.pixels = kInterior;
  c.f1 = path.c_str();
  c.parm = kOzone;
  expect_linear(run(c), kInterior, kOzone, 1);
  EXPECT_EQ(pool().parm_buf1, static_cast<void *>(pool().oz_buf));
  EXPECT_EQ(pool().parm_buf2, static_cast<void *>(pool().oz_buf + metoz::kGridUnit));
  EXPECT_EQ(pool().lat_buf, pool().oz_lat);
  EXPECT_EQ(pool().lon_buf, pool().oz_lon);
  EXPECT_EQ(pool().oz_dims[0], kGlobal.nlat);
  EXPECT_EQ(pool().oz_dims[1], kGlobal.nlon);
  EXPECT_EQ(pool().oz_buf[1 * kGlobal.nlon + 2],
            static_cast<int16_t>(field(kOzone, 1, 88.0, -176.0)));
}

// rel_hum keeps its field apart from the other parameters': each stays
// resident through requests for the others.
TEST_F(ClimatologyRequest, RelativeHumidityKeepsItsOwnField) {
  const std::string a = write(linear_clim(kGlobal), "a.hdf");
  const std::string b = write(linear_clim(kGlobal, 2.0), "b.hdf");
  struct Step {
    int16_t parm;
    const std::string *file;
    double offset;
  };
  const Step steps[] = {{5, &a, 0.0}, {0, &b, 2.0}, {3, &b, 2.0}, {2, &b, 2.0}, {1, &b, 2.0}};
  for (const Step &s : steps) {
    Call c;
    c.pixels = kInterior;
    c.f1 = s.file->c_str();
    c.parm = s.parm;
    expect_linear(run(c), kInterior, s.parm, 1, s.offset);
  }
  std::filesystem::remove(a);
  std::filesystem::remove(b);
  for (const Step &s : steps) {
    SCOPED_TRACE(s.parm);
    Call c;
    c.pixels = kInterior;
    c.f1 = s.file->c_str();
    c.parm = s.parm;
    expect_linear(run(c), kInterior, s.parm, 1, s.offset);
  }
}

TEST_F(ClimatologyRequest, NoPixelsStillReads) {
  const std::string path = write(linear_clim(kGlobal));
  Call c;
  c.pixels = kInterior;
  c.f1 = path.c_str();
  c.parm = 2;
  c.npix = 0;
  const Result none = run(c);
  EXPECT_EQ(none.rc, 0);
  EXPECT_TRUE(untouched(none));
  std::filesystem::remove(path);
  c.npix = -1000;
  expect_linear(run(c), kInterior, 2, 1);  // read by the request without pixels

  // A request without pixels whose read fails writes nothing either.
  c.parm = 3;
  c.npix = -4;
  const Result failed = run(c);
  EXPECT_EQ(failed.rc, -1);
  EXPECT_EQ(
      failed.printed,
      "\n****ERROR: get_ancillary: openHDF: Cannot open file -- SDstart failed on " + path + "\n");
  EXPECT_TRUE(untouched(failed));
}

// The word entry takes the low 16 bits of its 16-bit arguments, sign-extended.
TEST_F(ClimatologyRequest, WordEntryEqualsTheShortEntry) {
  const std::string path = write(linear_clim(kGlobal));
  struct Case {
    const char *name;
    int32_t npix, year, day, parm;
    int16_t short_npix, short_year, short_day, short_parm;
  };
  const Case cases[] = {
      {"plain", 3, 2024, 60, 2, 3, 2024, 60, 2},
      {"high_bits_ignored", 0x10003, 0x7FFF0000 | 2023, 0x2003C, 0x30001, 3, 2023, 60, 1},
      {"negative_day", 3, 2023, 0xFFFF, 4, 3, 2023, -1, 4},
      {"negative_parm", 3, 2023, 20, 0xFFFF, 3, 2023, 20, -1},
      {"negative_npix", 0x1FFFF, 2023, 20, 0, -1, 2023, 20, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Call w;
    w.pixels = {{10.5f, 33.25f}, {-47.75f, -101.5f}, {60.25f, 179.0f}};
    w.f1 = path.c_str();
    w.npix = k.npix;
    w.year = k.year;
    w.day = k.day;
    w.parm = k.parm;
    w.full_words = true;
    const Result word = run(w);

    Call c;
    c.pixels = {{10.5f, 33.25f}, {-47.75f, -101.5f}, {60.25f, 179.0f}};
    c.f1 = path.c_str();
    c.npix = k.short_npix;
    c.year = k.short_year;
    c.day = k.short_day;
    c.parm = k.short_parm;
    const Result shorts = run(c);
    EXPECT_EQ(word.rc, shorts.rc);
    EXPECT_EQ(word.printed, shorts.printed);
    EXPECT_EQ(word.value, shorts.value);
    EXPECT_EQ(word.diff, shorts.diff);
    EXPECT_EQ(word.flag, shorts.flag);
  }
}

// -------------------------------------------------------- file handling

// Every failing read closes its file and ends what it opened: thousands of
// failing requests leave no descriptor open, and a valid request still
// works afterwards.
TEST_F(ClimatologyRequest, FailingRequestsLeaveNoFileOpen) {
  ClimOptions no_ozone = linear_clim(kGlobal);
  no_ozone.parms = {0, 1, 2, 3, 5};
  const std::string missing_data_set = write(no_ozone, "no_ozone.hdf");
  ClimOptions one_month = linear_clim(kGlobal);
  one_month.months = {1};
  const std::string missing_vgroup = write(one_month, "one_month.hdf");
  Hdf4Layout no_step = climatology_layout(linear_clim(kGlobal));
  remove_attr(no_step, "Latitude Step");
  const std::string missing_attr = write(no_step, "no_step.hdf");

  struct Failing {
    const std::string *file;
    int16_t parm, day;
  };
  const Failing failing[] = {
      {&missing_data_set, kOzone, 15}, {&missing_vgroup, 0, 100}, {&missing_attr, 3, 15}};
  const std::vector<float> lat = {1.0f}, lon = {1.0f};
  float value = 0, diff = 0;
  int16_t flag = 0;

  const std::size_t before = fixture::open_descriptors();
  testing::internal::CaptureStdout();
  int failures = 0;
  for (int i = 0; i < 1000; ++i) {
    for (const Failing &f : failing) {
      failures += get_ancillary(lat.data(), lon.data(), 1, 2023, f.day, 0, 0, f.file->c_str(),
                                nullptr, nullptr, "", f.parm, &value, &diff, &flag) == -1;
    }
  }
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(failures, 3000);
  EXPECT_NE(printed.find("get_clim_data: requested dataset ozone_mean not found"),
            std::string::npos);
  EXPECT_NE(printed.find("get_clim_data: Vfind failed to find vgroup April"), std::string::npos);
  EXPECT_NE(printed.find("rdancattr: SDfindattr failed for Latitude Step"), std::string::npos);
  EXPECT_EQ(fixture::open_descriptors(), before);

  Call c;
  c.pixels = kInterior;
  c.f1 = missing_vgroup.c_str();
  expect_linear(run(c), kInterior, 0, 1);
  c.f1 = missing_data_set.c_str();
  c.parm = 2;
  expect_linear(run(c), kInterior, 2, 1);
}

// Regression: a refused grid used to leave its sizes in the dims that every
// non-ozone parameter of the path shares, so that a later request that read
// nothing searched and indexed past the resident grid.
TEST_F(ClimatologyRequest, RefusedGridDoesNotLeaveItsSizesInTheSharedDims) {
  const std::string good = write(linear_clim(kGlobal), "good.hdf");
  Hdf4Layout big;
  big.attrs = geometry_attrs(kGlobal.geom);
  big.datasets = {ds_f32("m_wind_mean", 800, 4, std::vector<float>(3200, 1.0f))};
  big.vgroups = {{"January", {0}, 0, 0}};
  const std::string oversize = write(big, "big.hdf");

  Call c;
  c.pixels = kInterior;
  c.f1 = good.c_str();
  expect_linear(run(c), kInterior, 0, 1);

  c.f1 = oversize.c_str();
  c.parm = 1;
  const Result refused = run(c);
  EXPECT_EQ(refused.rc, -1);
  EXPECT_EQ(refused.printed,
            "\n****ERROR: get_ancillary: get_clim_data: dataset m_wind_mean of 800 x 4 values "
            "exceeds the grid buffer of 721 x 1441 values\n");
  EXPECT_EQ(pool().c_uvpph_dims[0], kGlobal.nlat);
  EXPECT_EQ(pool().c_uvpph_dims[1], kGlobal.nlon);

  c.f1 = good.c_str();
  c.parm = 0;
  expect_linear(run(c), kInterior, 0, 1);  // resident: reads nothing
}

}  // namespace
