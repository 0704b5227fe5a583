// CF netCDF and GRIB2 files through the context interface: the two steps
// that bracket each pixel's instant chosen across all files and steps, only
// those read, kept in the cache, blended as on the near-real-time path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cf_writer.hpp"
#include "context_calls.hpp"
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

constexpr int32_t kYear = 2024, kDay = 75;  // 15 March 2024
constexpr double kStep = 10.0;              // degrees
constexpr int kRows = 19, kCols = 36;

// Sea-level pressure in hPa, linear in latitude and longitude, 2 hPa more
// at each 6-hourly step: stored in Pa as counts of 1 Pa from 100000 Pa.
// Slopes and pixel offsets are binary fractions, so that bilinear weights
// and sums are exact.
// Inside the valid range of pressure (850 to 1084 hPa) everywhere.
double pressure_hpa(int t, double lat, double lon) {
  return 950.0 + 0.5 * lat + 0.25 * lon + 2.0 * t;
}

bool bad_point(int t, int r, int c) { return (r * 7 + c * 3 + t) % 31 == 0; }

fixture::CfFile era5_pressure(int steps, int first_step) {
  fixture::Era5Options o;
  o.step_deg = kStep;
  o.steps = steps;
  o.scale = 1.0;
  o.offset = 100000.0;
  fixture::CfFile f = fixture::era5_like(o, [&](int t, int r, int c) {
    const int step = t + first_step;
    if (bad_point(step, r, c)) return -32767.0;
    return pressure_hpa(step, 90.0 - kStep * r, kStep * c) * 100.0 - 100000.0;
  });
  for (double &h : f.times) h += 6.0 * first_step;
  return f;
}

// Pixels on quarter degrees inside the grid, away from the poles' rows and
// the cells across longitude 360 (where the field is not linear).
Pixels quarter_degree_pixels(std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> lat(-320, 320), lon(0, 4 * 340);
  Pixels px;
  for (std::size_t k = 0; k < n; ++k) {
    px.lat.push_back(static_cast<float>(lat(rng) / 4.0));
    px.lon.push_back(static_cast<float>(lon(rng) / 4.0));
  }
  return px;
}

// Whether the grid cell around (lat, lon) has a bad corner at step t.
bool near_bad_point(int t, float lat, float lon) {
  const int r0 = static_cast<int>(std::floor((90.0 - lat) / kStep));
  const int c0 = static_cast<int>(std::floor(lon / kStep));
  for (int r = r0; r <= r0 + 1; ++r)
    for (int c = c0; c <= c0 + 1; ++c)
      if (bad_point(t, std::min(r, kRows - 1), c % kCols)) return true;
  return false;
}

class FormatsContext : public testing::Test {
 protected:
  void SetUp() override { metoz_cache_clear(); }
  void TearDown() override { metoz_cache_clear(); }
  fixture::TempDir dir;
};

// Between the steps at 00 and 06 UTC, at 03: the mean of the two steps'
// linear fields and their difference, exact away from bad grid points.
TEST_F(FormatsContext, LinearFieldIsAnsweredExactlyAwayFromBadPoints) {
  const std::string path = dir.path("era5.nc");
  fixture::write_cf(path, era5_pressure(4, 0));
  Context ctx{context_test::new_context(1)};
  const Pixels px = quarter_degree_pixels(400);
  const Request r{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {path}, ""};
  const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
  int checked = 0;
  for (std::size_t k = 0; k < px.size(); ++k) {
    if (near_bad_point(0, px.lat[k], px.lon[k]) || near_bad_point(1, px.lat[k], px.lon[k]))
      continue;
    ++checked;
    EXPECT_EQ(a.value[k], static_cast<float>(pressure_hpa(0, px.lat[k], px.lon[k]) + 1.0))
        << px.lat[k] << ", " << px.lon[k];
    EXPECT_EQ(a.diff[k], 2.0f);
    EXPECT_EQ(a.flag[k], 0);
  }
  EXPECT_GT(checked, 250);
}

// The steps of several files make one sequence: an instant between the last
// step of one file and the first of the next is answered from both.
TEST_F(FormatsContext, StepsAreChosenAcrossFiles) {
  const std::string early = dir.path("early.nc"), late = dir.path("late.nc");
  fixture::write_cf(early, era5_pressure(2, 0));  // 00, 06
  fixture::write_cf(late, era5_pressure(2, 2));   // 12, 18
  Context ctx{context_test::new_context(1)};
  const Pixels px{{10.25f, -40.5f}, {20.75f, 100.0f}};
  const Request r{{METOZ_PRESS}, kYear, kDay, 9 * kHour, {}, {late, early}, ""};
  const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
  for (std::size_t k = 0; k < px.size(); ++k) {
    ASSERT_FALSE(near_bad_point(1, px.lat[k], px.lon[k]) ||
                 near_bad_point(2, px.lat[k], px.lon[k]));
    EXPECT_EQ(a.value[k], static_cast<float>(pressure_hpa(1, px.lat[k], px.lon[k]) + 1.0));
    EXPECT_EQ(a.diff[k], 2.0f);
  }
}

TEST_F(FormatsContext, InstantOutsideTheStepsIsRefused) {
  const std::string path = dir.path("era5.nc");
  fixture::write_cf(path, era5_pressure(4, 0));
  Context ctx{context_test::new_context(1)};
  const Pixels px{{0.0f}, {0.0f}};
  const Request r{{METOZ_PRESS}, kYear, kDay + 1, 3 * kHour, {}, {path}, ""};
  int status = METOZ_OK;
  context_test::sample(ctx.get(), r, px, &status);
  EXPECT_EQ(status, METOZ_ERR_TIME);
  EXPECT_STREQ(metoz_context_message(ctx.get()),
               "the instant 2024-03-16T03:00:00.000Z lies outside the periods of the files, "
               "2024-03-15T00:00:00.000Z to 2024-03-15T18:00:00.000Z");
}

// Only the two bracketing steps are read, and they stay: the same request
// again reads nothing (it is answered after the file is gone), the next
// pair of steps shares one grid with the first.
TEST_F(FormatsContext, OnlyTheBracketingStepsAreReadAndTheyStay) {
  const std::string path = dir.path("era5.nc");
  fixture::write_cf(path, era5_pressure(4, 0));
  Context ctx{context_test::new_context(1)};
  const Pixels px = quarter_degree_pixels(20);
  const Request at3{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {path}, ""};
  const Answer first = context_test::sample_ok(ctx.get(), at3, px)[0];
  const std::size_t two_grids = metoz_cache_bytes();
  ASSERT_GT(two_grids, 0u);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(context_test::sample_ok(ctx.get(), at3, px)[0], first);
  EXPECT_EQ(metoz_cache_bytes(), two_grids);

  fixture::write_cf(path, era5_pressure(4, 0));  // a new file under the same name
  const Request at9{{METOZ_PRESS}, kYear, kDay, 9 * kHour, {}, {path}, ""};
  context_test::sample_ok(ctx.get(), at9, px);
  EXPECT_EQ(metoz_cache_bytes(), 2 * two_grids);  // steps 1 and 2 of the new file
  const Request at10{{METOZ_PRESS}, kYear, kDay, 10 * kHour, {}, {path}, ""};
  context_test::sample_ok(ctx.get(), at10, px);
  EXPECT_EQ(metoz_cache_bytes(), 2 * two_grids);
}

// Surface pressure read for `press` when the options name it; sea-level
// pressure otherwise.
TEST_F(FormatsContext, OptionsNameTheVariable) {
  fixture::CfFile f = era5_pressure(2, 0);
  fixture::CfVariable sp = f.variables[0];
  sp.name = "sp";
  sp.standard_name = "surface_air_pressure";
  sp.stored.assign(sp.stored.size(), -10000.0);  // 900 hPa everywhere
  f.variables.push_back(sp);
  const std::string path = dir.path("pressures.nc");
  fixture::write_cf(path, f);

  const metoz_variable named[] = {{METOZ_PRESS, "sp"}};
  metoz_options options;
  metoz_options_init(&options);
  options.variables = named;
  options.nvariables = 1;
  Context surface{metoz_context_new(&options)};
  Context sea{context_test::new_context(1)};
  const Pixels px{{30.25f}, {40.75f}};
  ASSERT_FALSE(near_bad_point(0, px.lat[0], px.lon[0]) || near_bad_point(1, px.lat[0], px.lon[0]));
  const Request r{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {path}, ""};
  EXPECT_EQ(context_test::sample_ok(surface.get(), r, px)[0].value[0], 900.0f);
  EXPECT_EQ(context_test::sample_ok(sea.get(), r, px)[0].value[0],
            static_cast<float>(pressure_hpa(0, 30.25, 40.75) + 1.0));
}

// GFS-like winds: one message per field and time, 10 m winds among other
// heights, points missing in the bitmap; u linear in latitude and
// longitude, answered exactly away from them, and a parameter whose
// messages the file lacks refused with its name.
TEST_F(FormatsContext, GribWindsAndAMissingParameter) {
  // Inside the valid range of the winds (-40 to 40 m/s) everywhere.
  const auto u = [](int t, double lat, double lon) {
    return 0.125 * lat + 0.0625 * lon - 10.0 - 3.0 * t;
  };
  std::vector<fixture::GribField> fields;
  for (int t = 0; t < 2; ++t) {
    for (long level : {100L, 10L}) {
      fixture::GribField f = fixture::global_field(2, 2, 103, level, kStep);
      f.time = 600 * t;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
          f.values.push_back(bad_point(t, r, c)
                                 ? NAN
                                 : u(t, 90.0 - kStep * r, kStep * c) + (level == 100 ? 50 : 0));
      fields.push_back(f);
    }
  }
  const std::string path = dir.path("gfs.grib2");
  fixture::write_grib(path, fields);
  Context ctx{context_test::new_context(1)};
  const Pixels px = quarter_degree_pixels(200);
  const Request r{{METOZ_Z_WIND}, kYear, kDay, 3 * kHour, {}, {path}, ""};
  const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
  int checked = 0;
  for (std::size_t k = 0; k < px.size(); ++k) {
    if (near_bad_point(0, px.lat[k], px.lon[k]) || near_bad_point(1, px.lat[k], px.lon[k]))
      continue;
    ++checked;
    EXPECT_EQ(a.value[k], static_cast<float>(u(0, px.lat[k], px.lon[k]) - 1.5));
    EXPECT_EQ(a.diff[k], 3.0f);
  }
  EXPECT_GT(checked, 120);

  const Request ozone{{METOZ_OZONE}, kYear, kDay, 3 * kHour, {}, {path}, ""};
  int status = METOZ_OK;
  context_test::sample(ctx.get(), ozone, px, &status);
  EXPECT_EQ(status, METOZ_ERR_FORMAT);
  EXPECT_EQ(std::string(metoz_context_message(ctx.get())),
            "no file holds ozone (looked in " + path +
                ": no message of tozne or tco3 (ozone)); give a file that holds it, or name its "
                "variable: "
                "metoz_options.variables in C, --var ozone=NAME with the metoz tool, "
                "variables={\"ozone\": NAME} in Python");
}

// Regular Gaussian grids (N 32: 64 rows not evenly spaced, 128 columns),
// from ECMWF's GRIB2 (regular_gg) and from a netCDF file with the same
// latitudes: each pixel between the two rows that hold it, bilinear in the
// rows' own latitudes.  The field bends in latitude, so that a pixel put
// between the wrong rows is answered wrongly; the expected value is worked
// out here from the arrays written.
TEST_F(FormatsContext, GaussianRowsAnsweredBetweenTheirLatitudes) {
  constexpr long kN = 32;
  const std::vector<double> lats = fixture::gaussian_latitudes(kN);
  const int rows = static_cast<int>(lats.size()), cols = static_cast<int>(4 * kN);
  const double lon_step = 90.0 / kN;
  const auto hpa = [](int t, double lat, double lon) {
    return 1000.0 + 20.0 * std::sin(lat * 3.0 * M_PI / 180.0) + 0.1 * lon + 2.0 * t;
  };
  const auto stored = [&](int t) {
    std::vector<double> v;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) v.push_back(hpa(t, lats[r], lon_step * c) * 100.0);
    return v;
  };
  std::vector<fixture::GribField> messages;
  for (int t = 0; t < 2; ++t) {
    fixture::GribField f;
    f.category = 3;
    f.number = 0;  // ECMWF's msl
    f.surface = 101;
    f.time = 600 * t;
    f.grid = fixture::GribGridType::regular_gg;
    f.values = stored(t);
    messages.push_back(f);
  }
  const std::string grib = dir.path("ecmwf_gg.grib2");
  fixture::write_grib(grib, messages);
  fixture::CfFile nc;
  nc.lat = lats;
  nc.lon = fixture::spaced(0, lon_step, cols);
  nc.times = {1088736.0, 1088742.0};  // 15 March 2024 00 and 06 UTC
  fixture::CfVariable v;
  v.name = "msl";
  v.standard_name = "air_pressure_at_mean_sea_level";
  v.units = "Pa";
  for (int t = 0; t < 2; ++t) {
    const std::vector<double> s = stored(t);
    v.stored.insert(v.stored.end(), s.begin(), s.end());
  }
  nc.variables.push_back(v);
  const std::string netcdf = dir.path("gaussian.nc");
  fixture::write_cf(netcdf, nc);

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> lat(-87.0f, 87.0f), lon(0.0f, 357.0f);
  Pixels px;
  for (int k = 0; k < 300; ++k) {
    px.lat.push_back(lat(rng));
    px.lon.push_back(lon(rng));
  }
  for (const std::string &path : {grib, netcdf}) {
    Context ctx{context_test::new_context(1)};
    const Request r{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {path}, ""};
    const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
    for (std::size_t k = 0; k < px.size(); ++k) {
      int j = 0;
      while (static_cast<float>(lats[j + 1]) >= px.lat[k]) ++j;
      const double la = static_cast<float>(lats[j]), lb = static_cast<float>(lats[j + 1]);
      const int c = static_cast<int>(px.lon[k] / lon_step);
      const double wy = (px.lat[k] - la) / (lb - la);
      const double wx = (px.lon[k] - lon_step * c) / lon_step;
      const auto corner = [&](double row_lat, int col) {
        return 0.5 * (hpa(0, row_lat, lon_step * col) + hpa(1, row_lat, lon_step * col));
      };
      const double expected =
          (1 - wy) * ((1 - wx) * corner(lats[j], c) + wx * corner(lats[j], c + 1)) +
          wy * ((1 - wx) * corner(lats[j + 1], c) + wx * corner(lats[j + 1], c + 1));
      EXPECT_NEAR(a.value[k], expected, 2e-3) << path << " at " << px.lat[k] << ", " << px.lon[k];
      EXPECT_NEAR(a.diff[k], 2.0f, 1e-3f);
      EXPECT_EQ(a.flag[k], 0);
    }
  }
}

// metoz_describe: the message a request reads for each parameter, its unit
// and factor, grid and steps, with the context's explicit names; refusals
// carry the request's reason; a short buffer is cut, never overrun.
TEST_F(FormatsContext, DescribeSaysWhatARequestReads) {
  std::vector<fixture::GribField> fields;
  for (long time : {0L, 600L}) {
    for (long number : {0L, 1L}) {  // ECMWF's msl before GFS's prmsl
      fixture::GribField f = fixture::global_field(3, number, 101, -1, 45);
      f.time = time;
      f.values.assign(40, 100000.0);
      fields.push_back(f);
    }
  }
  const std::string path = dir.path("ecmwf.grib2");
  fixture::write_grib(path, fields);
  const auto text = [&](metoz_context *ctx, int32_t param, int *status) {
    char line[256] = {};
    *status = metoz_describe(ctx, path.c_str(), param, line, sizeof line);
    return std::string(line);
  };
  const std::string grid =
      "; grid 5 x 8 (latitudes 90 to -90; longitudes 0 to 315); 2 steps, "
      "2024-03-15T00:00:00.000Z to 2024-03-15T06:00:00.000Z";
  int status = -1;
  Context chosen{context_test::new_context(1)};
  EXPECT_EQ(text(chosen.get(), METOZ_PRESS, &status), "msl, unit \"Pa\" x 0.01 into hPa" + grid);
  EXPECT_EQ(status, METOZ_OK);
  text(chosen.get(), METOZ_OZONE, &status);
  EXPECT_EQ(status, METOZ_ERR_FORMAT);
  EXPECT_EQ(std::string(metoz_context_message(chosen.get())),
            path + ": no message of tozne or tco3 (ozone)");
  EXPECT_EQ(metoz_describe(chosen.get(), path.c_str(), 9, nullptr, 0), METOZ_ERR_ARGUMENT);

  metoz_options o;
  metoz_options_init(&o);
  const metoz_variable named{METOZ_PRESS, "prmsl"};
  o.variables = &named;
  o.nvariables = 1;
  Context by_name{metoz_context_new(&o)};
  EXPECT_EQ(text(by_name.get(), METOZ_PRESS, &status), "prmsl, unit \"Pa\" x 0.01 into hPa" + grid);
  char shorter[6];
  std::memset(shorter, 'x', sizeof shorter);
  EXPECT_EQ(metoz_describe(by_name.get(), path.c_str(), METOZ_PRESS, shorter, 5), METOZ_OK);
  EXPECT_EQ(std::string(shorter), "prms");
  EXPECT_EQ(shorter[5], 'x');
}

// Contexts on eight threads at once, each reading files of its own (so that
// every request reads): netCDF-C and ecCodes are entered one thread at a
// time, and every answer is the one a lone request gets.
TEST_F(FormatsContext, ContextsOnManyThreadsReadAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::string> nc(kThreads), grib(kThreads);
  for (int k = 0; k < kThreads; ++k) {
    nc[k] = dir.path("era5_" + std::to_string(k) + ".nc");
    fixture::write_cf(nc[k], era5_pressure(2, 0));
    grib[k] = dir.path("gfs_" + std::to_string(k) + ".grib2");
    std::vector<fixture::GribField> fields;
    for (int t = 0; t < 2; ++t) {
      fixture::GribField f = fixture::global_field(3, 1, 101, -1, kStep);
      f.time = 600 * t;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
          f.values.push_back(pressure_hpa(t, 90.0 - kStep * r, kStep * c) * 100.0);
      fields.push_back(f);
    }
    fixture::write_grib(grib[k], fields);
  }
  const Pixels px = quarter_degree_pixels(100);
  const auto request = [&](const std::string &file) {
    return Request{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {file}, ""};
  };
  Context lone{context_test::new_context(1)};
  const Answer from_nc = context_test::sample_ok(lone.get(), request(nc[0]), px)[0];
  const Answer from_grib = context_test::sample_ok(lone.get(), request(grib[0]), px)[0];
  metoz_cache_clear();

  std::vector<Answer> got_nc(kThreads), got_grib(kThreads);
  std::vector<int> status(2 * kThreads, -1);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      Context ctx{context_test::new_context(1)};
      std::vector<Answer> a = context_test::sample(ctx.get(), request(nc[k]), px, &status[2 * k]);
      got_nc[k] = a[0];
      a = context_test::sample(ctx.get(), request(grib[k]), px, &status[2 * k + 1]);
      got_grib[k] = a[0];
    });
  }
  for (std::thread &t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_EQ(status[2 * k], METOZ_OK) << k;
    EXPECT_EQ(status[2 * k + 1], METOZ_OK) << k;
    EXPECT_EQ(got_nc[k], from_nc) << k;
    EXPECT_EQ(got_grib[k], from_grib) << k;
  }
}

}  // namespace
