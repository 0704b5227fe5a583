// The files of a context request: each parameter taken from the files that
// hold it, bracketed among its own steps; a parameter that no file holds
// refused with its name; a correction file applied or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "context_calls.hpp"
#include "files.hpp"
#include "grib_writer.hpp"
#include "linear_files.hpp"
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
constexpr double kHours2024 = 1088736.0;    // 15 March 2024 in hours since 1900-01-01

// The fields every file writes: linear in latitude and longitude, moved at
// each hour by an amount that is not linear in time, so that a value
// blended from the wrong pair of steps (or a difference of the wrong pair)
// shows.
double wobble(int hour) { return static_cast<double>(hour * 7 % 11) * 0.25; }

double field(int param, double lat, double lon, int hour) {
  switch (param) {
    case METOZ_Z_WIND:
      return 0.125 * lat + 0.0625 * lon - 10.0 + wobble(hour);
    case METOZ_M_WIND:
      return -0.0625 * lat + 0.125 * lon - 20.0 - wobble(hour);
    case METOZ_PRESS:
      return 950.0 + 0.5 * lat + 0.25 * lon + 4.0 * wobble(hour);
    case METOZ_P_WATER:
      return 60.0 + 0.25 * lat + 0.125 * lon + 2.0 * wobble(hour);
    case METOZ_OZONE:
      return 300.0 + 0.75 * lat + 0.25 * lon + 3.0 * wobble(hour);
    default:
      return 40.0 + 0.125 * lat + 0.0625 * lon + 3.0 * wobble(hour);
  }
}

// The value and difference that blending the steps at hours h1 < h2 gives
// at `hour` between them.
struct Expected {
  double value, diff;
};
Expected blended(int param, double lat, double lon, double hour, int h1, int h2) {
  const double v1 = field(param, lat, lon, h1), v2 = field(param, lat, lon, h2);
  const double w = (hour - h1) / (h2 - h1);
  return {v1 + (v2 - v1) * w, std::fabs(v2 - v1)};
}

struct CfVar {
  const char *name, *standard_name, *units;
  int param;
  double to_file;  // the file's unit per the library's
};

// A CF netCDF file of float variables on a global grid of `step_deg`
// degrees (90N to 90S, 0E eastward), at `hours` of 15 March 2024.
fixture::CfFile cf_file(double step_deg, const std::vector<int> &hours,
                        const std::vector<CfVar> &vars) {
  fixture::CfFile f;
  f.lat = fixture::spaced(90, -step_deg, static_cast<int>(std::lround(180 / step_deg)) + 1);
  f.lon = fixture::spaced(0, step_deg, static_cast<int>(std::lround(360 / step_deg)));
  for (const int h : hours) f.times.push_back(kHours2024 + h);
  for (const CfVar &v : vars) {
    fixture::CfVariable var;
    var.name = v.name;
    var.standard_name = v.standard_name;
    var.units = v.units;
    var.stored = fixture::stored_values(f, [&](int t, int r, int c) {
      return field(v.param, f.lat[static_cast<std::size_t>(r)], f.lon[static_cast<std::size_t>(c)],
                   hours[static_cast<std::size_t>(t)]) *
             v.to_file;
    });
    f.variables.push_back(var);
  }
  return f;
}

// ERA5 single levels: sea-level pressure and the 10 m winds.
const std::vector<CfVar> kSingleLevels = {
    {"msl", "air_pressure_at_mean_sea_level", "Pa", METOZ_PRESS, 100.0},
    {"u10", "eastward_wind", "m s**-1", METOZ_Z_WIND, 1.0},
    {"v10", "northward_wind", "m s**-1", METOZ_M_WIND, 1.0}};
const CfVar kWater = {"tcwv", "atmosphere_mass_content_of_water_vapor", "kg m**-2", METOZ_P_WATER,
                      1.0};
const CfVar kOzone = {"tco3", "atmosphere_mass_content_of_ozone", "kg m**-2", METOZ_OZONE,
                      2.1415e-5};

// A GFS-like GRIB2 file of 2 m relative humidity and total ozone at `hours`
// of 15 March 2024 (24: 00 UTC the next day), 10 degrees.
void write_gfs(const std::string &path, const std::vector<int> &hours) {
  std::vector<fixture::GribField> fields;
  for (const int h : hours) {
    for (const int param : {METOZ_REL_HUM, METOZ_OZONE}) {
      fixture::GribField f = param == METOZ_REL_HUM ? fixture::global_field(1, 1, 103, 2, 10.0)
                                                    : fixture::global_field(14, 0, 200, -1, 10.0);
      f.date = h < 24 ? 20240315 : 20240316;
      f.time = h % 24 * 100;
      for (long r = 0; r < f.nj; ++r)
        for (long c = 0; c < f.ni; ++c)
          f.values.push_back(
              field(param, 90.0 - 10.0 * static_cast<double>(r), 10.0 * static_cast<double>(c), h));
      fields.push_back(f);
    }
  }
  fixture::write_grib(path, fields);
}

// Pixels on eighth degrees, away from the poles' rows and the cells across
// 360E (where the fields are not linear).
Pixels inner_pixels(std::size_t n) {
  Pixels px;
  for (std::size_t k = 0; k < n; ++k) {
    px.lat.push_back(static_cast<float>(-75.0 + static_cast<double>(k * 37 % 1200) / 8.0));
    px.lon.push_back(static_cast<float>(0.5 + static_cast<double>(k * 53 % 2700) / 8.0));
  }
  return px;
}

class ContextFiles : public testing::Test {
 protected:
  void SetUp() override { metoz_cache_clear(); }
  void TearDown() override { metoz_cache_clear(); }
  fixture::TempDir dir;
};

// ERA5 single levels (pressure and winds, 6-hourly), total column water
// vapour alone in another file on another grid (3-hourly) and GFS-like
// humidity and ozone (12-hourly) in one request: each parameter is
// bracketed among the steps of its own files, answered as the fields
// written give it, and to the bit as a request of its file alone.
TEST_F(ContextFiles, EachParameterIsBracketedAmongTheStepsOfItsOwnFiles) {
  const std::string single = dir.path("era5_single.nc"), water = dir.path("era5_tcwv.nc"),
                    gfs = dir.path("gfs.grib2");
  fixture::write_cf(single, cf_file(10.0, {0, 6, 12, 18}, kSingleLevels));
  fixture::write_cf(water, cf_file(5.0, {0, 3, 6, 9, 12, 15, 18, 21}, {kWater}));
  write_gfs(gfs, {0, 12, 24});

  const std::vector<int32_t> params = {METOZ_P_WATER, METOZ_PRESS, METOZ_REL_HUM,
                                       METOZ_Z_WIND,  METOZ_OZONE, METOZ_M_WIND};
  const auto file_of = [&](int32_t p) {
    return p == METOZ_P_WATER ? water : p == METOZ_REL_HUM || p == METOZ_OZONE ? gfs : single;
  };
  // Steps around each instant, by file: (single levels, water, GFS).
  struct Instant {
    double hour;
    int single[2], water[2], gfs[2];
  };
  const Instant instants[] = {{4.5, {0, 6}, {3, 6}, {0, 12}}, {13.5, {12, 18}, {12, 15}, {12, 24}}};
  const Pixels px = inner_pixels(300);
  std::vector<double> offsets;
  for (std::size_t k = 0; k < px.size(); ++k)
    offsets.push_back(instants[k / 100 % 2].hour * 3600.0);  // 4:30, then 13:30
  Context ctx{context_test::new_context(2)};
  for (const bool per_pixel : {false, true}) {
    for (const Instant &at : instants) {
      SCOPED_TRACE(per_pixel ? "per-pixel instants" : "at " + std::to_string(at.hour) + " h");
      const Request r{params,
                      kYear,
                      kDay,
                      per_pixel ? 0 : static_cast<int32_t>(at.hour * kHour),
                      per_pixel ? offsets : std::vector<double>{},
                      {gfs, single, water},
                      ""};
      const std::vector<Answer> all = context_test::sample_ok(ctx.get(), r, px);
      for (std::size_t j = 0; j < params.size(); ++j) {
        const int32_t p = params[j];
        SCOPED_TRACE("parameter " + std::to_string(p));
        Request alone = r;
        alone.params = {p};
        alone.files = {file_of(p)};
        EXPECT_TRUE(context_test::sample_ok(ctx.get(), alone, px)[0] == all[j]);
        // Ozone from these files is checked to the bit only: how its
        // grids are held is not this test's matter.
        if (p == METOZ_OZONE) continue;
        for (std::size_t k = 0; k < px.size(); ++k) {
          const Instant &own = per_pixel ? instants[k / 100 % 2] : at;
          const int *steps = p == METOZ_P_WATER  ? own.water
                             : file_of(p) == gfs ? own.gfs
                                                 : own.single;
          const Expected e = blended(p, px.lat[k], px.lon[k], own.hour, steps[0], steps[1]);
          ASSERT_NEAR(all[j].value[k], e.value, 2e-4) << px.lat[k] << ", " << px.lon[k];
          ASSERT_NEAR(all[j].diff[k], e.diff, 2e-4) << px.lat[k] << ", " << px.lon[k];
          ASSERT_EQ(all[j].flag[k], 0);
        }
      }
    }
  }
}

// Analyses (no ozone) and daily ozone maps (ozone alone) in one request:
// each parameter gives the bits that get_ancillary gives from its three
// files, the correction applied to the maps' ozone as it applies there.
TEST_F(ContextFiles, AnalysesAndOzoneMapsInOneRequest) {
  std::vector<std::string> analyses, maps;
  for (int t = 0; t < 3; ++t) {
    fixture::NrtOptions o = linear::nrt(linear::kTen, t);
    o.parms = {METOZ_Z_WIND, METOZ_M_WIND, METOZ_PRESS, METOZ_P_WATER, METOZ_REL_HUM};
    analyses.push_back(dir.path("analysis_" + std::to_string(t) + ".hdf"));
    fixture::write_nrt(analyses.back(), o);
    fixture::NrtOptions m = linear::nrt(linear::kFive, t, 0.5);
    m.parms = {METOZ_OZONE};
    m.start_day = m.end_day = static_cast<int16_t>(linear::kMarch15 - 1 + t);
    m.start_msec = 0;
    m.end_msec = 86399999;
    maps.push_back(dir.path("ozone_OMI_" + std::to_string(t) + ".hdf"));
    fixture::write_nrt(maps.back(), m);
  }
  const std::string correction = dir.path("correction.nc");
  linear::write_correction(correction, 3.0f);
  const Pixels px = context_test::spread_pixels(200);
  Context ctx{context_test::new_context(2)};
  for (const std::string &cor : {std::string(), correction}) {
    SCOPED_TRACE(cor.empty() ? "no correction" : "corrected");
    const std::vector<int32_t> params = {METOZ_OZONE, METOZ_PRESS, METOZ_REL_HUM};
    const Request r{params,
                    linear::kYear,
                    linear::kMarch15,
                    9 * kHour,
                    {},
                    {maps[2], analyses[1], maps[0], analyses[0], analyses[2], maps[1]},
                    cor};
    const std::vector<Answer> all = context_test::sample_ok(ctx.get(), r, px);
    for (std::size_t j = 0; j < params.size(); ++j) {
      const std::vector<std::string> &f = params[j] == METOZ_OZONE ? maps : analyses;
      EXPECT_TRUE(all[j] == context_test::exported(px, linear::kYear, linear::kMarch15, 9 * kHour,
                                                   f[0], f[1], f[2], cor,
                                                   static_cast<int16_t>(params[j])))
          << "parameter " << params[j];
    }
  }
}

// Parameters of different files span different times: an instant within
// the steps of one and outside those of another is refused, and the
// message says whose files it lies outside.
TEST_F(ContextFiles, AnInstantOutsideOneParametersStepsIsRefusedNamingIt) {
  const std::string single = dir.path("era5_single.nc"), water = dir.path("era5_tcwv.nc");
  fixture::write_cf(single, cf_file(10.0, {0, 6, 12, 18}, kSingleLevels));
  fixture::write_cf(water, cf_file(10.0, {0, 12}, {kWater}));
  const Pixels px{{10.0f}, {20.0f}};
  Context ctx{context_test::new_context(1)};
  const Request r{
      {METOZ_PRESS, METOZ_P_WATER, METOZ_Z_WIND}, kYear, kDay, 15 * kHour, {}, {single, water}, ""};
  int status = METOZ_OK;
  context_test::sample(ctx.get(), r, px, &status);
  EXPECT_EQ(status, METOZ_ERR_TIME);
  const std::string message = metoz_context_message(ctx.get());
  EXPECT_NE(message.find("the instant 2024-03-15T15:00:00.000Z"), std::string::npos) << message;
  EXPECT_NE(message.find("(the files of p_water)"), std::string::npos) << message;
  Request inside = r;
  inside.msec = 9 * kHour;
  context_test::sample_ok(ctx.get(), inside, px);
}

// A parameter that no file holds fails the whole request with a message
// that names it, every file looked in and how to name a variable.
TEST_F(ContextFiles, AParameterNoFileHoldsIsRefusedWithWhereItWasLookedFor) {
  const std::string single = dir.path("era5_single.nc"), gfs = dir.path("gfs.grib2");
  fixture::write_cf(single, cf_file(10.0, {0, 6}, kSingleLevels));
  write_gfs(gfs, {0, 12});
  fixture::NrtOptions o = linear::nrt(linear::kTen, 0);
  o.parms = {METOZ_PRESS};
  const std::string analysis = dir.path("analysis.hdf");
  fixture::write_nrt(analysis, o);
  struct Case {
    const char *what;
    std::vector<int32_t> params;
    std::vector<std::string> files;
    std::vector<std::string> message_has;
  };
  const std::string how =
      "give a file that holds it, or name its variable: metoz_options.variables in C, --var "
      "p_water=NAME with the metoz tool, variables={\"p_water\": NAME} in Python";
  const Case cases[] = {
      {"today's files",
       {METOZ_PRESS, METOZ_P_WATER, METOZ_REL_HUM},
       {single, gfs},
       {"no file holds p_water (looked in " + single +
        ": no variable has the standard_name \"atmosphere_mass_content_of_water_vapor\" "
        "(p_water) nor one of the names tcwv, total_column_water_vapour, TQV, "
        "PWAT_entireatmosphere_consideredasasinglelayer_; the file's variables: msl (Pa), "
        "u10 (m s**-1), v10 (m s**-1); " +
        gfs + ": no message of pwat or tcwv (p_water)); " + how}},
      {"an analysis beside them",
       {METOZ_PRESS, METOZ_P_WATER},
       {analysis, single},
       {"no file holds p_water (looked in " + analysis + ": no data set p_water; " + single +
            ": no variable",
        how}},
  };
  const Pixels px{{10.0f}, {20.0f}};
  Context ctx{context_test::new_context(1)};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int status = METOZ_OK;
    context_test::sample(ctx.get(), {c.params, kYear, kDay, 3 * kHour, {}, c.files, ""}, px,
                         &status);
    EXPECT_EQ(status, METOZ_ERR_FORMAT);
    const std::string message = metoz_context_message(ctx.get());
    for (const std::string &h : c.message_has)
      EXPECT_NE(message.find(h), std::string::npos) << h << "\n" << message;
  }
  EXPECT_EQ(metoz_cache_bytes(), 0u);
}

// A correction file is applied to the maps of the instruments or refused:
// with ozone from CF netCDF or GRIB2 files it is refused (an argument that
// does not fit the files), and a correction file that is not there is
// refused whatever the request asks.
TEST_F(ContextFiles, ACorrectionFileIsAppliedOrRefusedNeverPassedOver) {
  const std::string single = dir.path("era5_single.nc"), ozone = dir.path("era5_ozone.nc"),
                    gfs = dir.path("gfs.grib2");
  fixture::write_cf(single, cf_file(10.0, {0, 6}, kSingleLevels));
  fixture::write_cf(ozone, cf_file(10.0, {0, 6}, {kOzone}));
  write_gfs(gfs, {0, 12});
  std::vector<std::string> analyses;
  for (int t = 0; t < 3; ++t) {
    analyses.push_back(dir.path("analysis_" + std::to_string(t) + ".hdf"));
    fixture::write_nrt(analyses.back(), linear::nrt(linear::kTen, t));
  }
  const std::string correction = dir.path("correction.nc");
  linear::write_correction(correction, 3.0f);
  const std::string missing = dir.path("missing_correction.nc");
  const std::string applies =
      " applies to the ozone maps of the instruments (HDF4 near-real-time ozone files of TOMS "
      "and OMI instruments), not to the ozone of ";
  struct Case {
    const char *what;
    std::vector<int32_t> params;
    std::vector<std::string> files;
    int16_t day;
    std::string correction;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"CF netCDF ozone",
       {METOZ_PRESS, METOZ_OZONE},
       {single, ozone},
       kDay,
       correction,
       METOZ_ERR_ARGUMENT,
       "the ozone correction file " + correction + applies + ozone + ", a CF netCDF file"},
      {"GRIB2 ozone",
       {METOZ_OZONE},
       {gfs},
       kDay,
       correction,
       METOZ_ERR_ARGUMENT,
       "the ozone correction file " + correction + applies + gfs + ", a GRIB2 file"},
      {"missing, HDF4 ozone",
       {METOZ_OZONE},
       analyses,
       kDay,
       missing,
       METOZ_ERR_FILE,
       "the ozone correction file: cannot open file " + missing + ": No such file or directory"},
      {"missing, HDF4 pressure alone",
       {METOZ_PRESS},
       analyses,
       kDay,
       missing,
       METOZ_ERR_FILE,
       "the ozone correction file: cannot open file " + missing},
      {"missing, CF netCDF pressure alone",
       {METOZ_PRESS},
       {single},
       kDay,
       missing,
       METOZ_ERR_FILE,
       "the ozone correction file: cannot open file " + missing},
      {"a folder", {METOZ_PRESS}, {single}, kDay, dir.dir, METOZ_ERR_FILE, "not a regular file"},
      // Pressure from today's files has nothing to correct and nothing to
      // refuse.
      {"there, CF netCDF pressure alone", {METOZ_PRESS}, {single}, kDay, correction, METOZ_OK, ""},
  };
  const Pixels px{{10.0f, -30.5f}, {20.0f, 100.25f}};
  Context ctx{context_test::new_context(1)};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int status = METOZ_OK;
    context_test::sample(ctx.get(), {c.params, kYear, c.day, 3 * kHour, {}, c.files, c.correction},
                         px, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(std::string(metoz_context_message(ctx.get())).find(c.message), std::string::npos)
        << metoz_context_message(ctx.get());
  }
}

}  // namespace
