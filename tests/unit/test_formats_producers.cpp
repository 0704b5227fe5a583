// Files as ERA5 (CDS and ARCO), MERRA-2/GEOS and GFS write them, found by
// the producers' names and units where no CF standard name says what a
// variable holds; the CDS layouts (valid_time, expver, forecasts); Zarr
// stores.  Values are checked against the arrays written.
#include <gtest/gtest.h>
#include <utime.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "formats_expect.hpp"
#include "metoz.h"
#include "sources/cf/formats.hpp"
#include "temp_dir.hpp"

namespace {

using formats_test::julian_of;
using metoz::Error;
using metoz::formats::catalog;
using metoz::formats::read_step;

constexpr int kRows = 3, kCols = 4;

// One variable of a producer's file: its name and unit there, the value of
// each stored point, and what one stored value is in the library's unit.
struct Field {
  int param;
  const char *name, *units, *long_name;
  const char *standard_name;  // the producer's own, not a CF one; nullptr for none
  std::function<double(int, int, int)> stored;
  std::function<double(double)> to_library;
};

fixture::CfVariable variable(const fixture::CfFile &f, const Field &field) {
  fixture::CfVariable v;
  v.name = field.name;
  v.units = field.units;
  v.long_name = field.long_name;
  if (field.standard_name != nullptr) v.standard_name = field.standard_name;
  v.stored = fixture::stored_values(f, field.stored);
  return v;
}

// Step `t` of `field` on the library's layout (row 0 northernmost).
void expect_step(const metoz::Grid &g, const fixture::CfFile &f, const Field &field, int t,
                 const std::string &what) {
  ASSERT_EQ(g.nlat, kRows) << what;
  ASSERT_EQ(g.nlon, kCols) << what;
  const bool south_first = f.lat.back() > f.lat.front();
  for (int j = 0; j < kRows; ++j) {
    const int r = south_first ? kRows - 1 - j : j;
    for (int c = 0; c < kCols; ++c) {
      const double want =
          field.to_library(static_cast<float>(field.stored(t, r, c)));  // stored as float32
      const std::size_t at = static_cast<std::size_t>(j * kCols + c);
      EXPECT_EQ(g.qc[at], 0) << what;
      EXPECT_NEAR(g.values[at], want, 1e-6 * std::fabs(want))
          << what << " row " << j << " col " << c;
    }
  }
}

double pa_to_hpa(double v) { return v / 100.0; }
double same(double v) { return v; }
double kg_to_du(double v) { return v / 2.1415e-5; }

double pressure(int t, int r, int c) { return 100000.0 + 150.0 * t + 40.0 * r + 7.0 * c; }
double wind(int t, int r, int c) { return -5.0 + 1.5 * t + 0.75 * r + 0.25 * c; }
double water(int t, int r, int c) { return 12.0 + 2.0 * t + r + 0.5 * c; }
double ozone_kg(int t, int r, int c) { return 0.0064 + 1e-5 * t + 2e-5 * r + 3e-6 * c; }
double ozone_du(int t, int r, int c) { return 280.0 + 5.0 * t + 3.0 * r + c; }
double humidity(int t, int r, int c) { return 40.0 + 4.0 * t + 5.0 * r + 2.0 * c; }

struct Producer {
  const char *name;
  std::function<void(fixture::CfFile &)> layout;
  std::vector<Field> fields;
  // The instants of the steps (YYYYMMDD, HHMMSS).
  std::vector<std::pair<double, double>> instants;
};

const std::vector<Producer> &producers() {
  static const std::vector<Producer> all = {
      // The CDS netCDF of today: valid_time in seconds since 1970, a string
      // expver along it, no standard names.
      {"era5_cds",
       [](fixture::CfFile &f) {
         f.netcdf4 = true;
         f.time_name = "valid_time";
         f.time_units = "seconds since 1970-01-01";
         f.calendar = "proleptic_gregorian";
         f.times = {1710460800.0, 1710482400.0, 1710504000.0};
         f.step_labels = {"0001", "0001", "0005"};
         f.lat = fixture::spaced(90, -90, kRows);
         f.lon = fixture::spaced(0, 90, kCols);
       },
       {{METOZ_Z_WIND, "u10", "m s**-1", "10 metre U wind component", nullptr, wind, same},
        {METOZ_PRESS, "msl", "Pa", "Mean sea level pressure", nullptr, pressure, pa_to_hpa},
        {METOZ_P_WATER, "tcwv", "kg m**-2", "Total column vertically-integrated water vapour",
         nullptr, water, same},
        {METOZ_OZONE, "tco3", "kg m**-2", "Total column ozone", nullptr, ozone_kg, kg_to_du}},
       {{20240315, 0}, {20240315, 60000}, {20240315, 120000}}},
      // The analysis-ready copy: long variable names.
      {"era5_arco",
       [](fixture::CfFile &f) {
         f.netcdf4 = true;
         f.times = {1088736.0, 1088737.0};
         f.lat = fixture::spaced(90, -90, kRows);
         f.lon = fixture::spaced(0, 90, kCols);
       },
       {{METOZ_M_WIND, "10m_v_component_of_wind", "m s-1", "10 metre V wind component", nullptr,
         wind, same},
        {METOZ_PRESS, "mean_sea_level_pressure", "Pa", "Mean sea level pressure", nullptr, pressure,
         pa_to_hpa},
        {METOZ_OZONE, "total_column_ozone", "kg m-2", "Total column ozone", nullptr, ozone_kg,
         kg_to_du}},
       {{20240315, 0}, {20240315, 10000}}},
      // MERRA-2 (and GEOS) hourly means stamped at half past, south first,
      // from -180, their own standard names.
      {"merra2",
       [](fixture::CfFile &f) {
         f.netcdf4 = true;
         f.lat_name = "lat";
         f.lon_name = "lon";
         f.time_units = "minutes since 2024-03-15 00:30:00";
         f.calendar = std::nullopt;
         f.times = {0.0, 60.0};
         f.lat = fixture::spaced(-90, 90, kRows);
         f.lon = fixture::spaced(-180, 90, kCols);
       },
       {{METOZ_PRESS, "SLP", "Pa", "sea_level_pressure", "sea_level_pressure", pressure, pa_to_hpa},
        {METOZ_Z_WIND, "U10M", "m s-1", "10-meter_eastward_wind", "10-meter_eastward_wind", wind,
         same},
        {METOZ_P_WATER, "TQV", "kg m-2", "total_precipitable_water_vapor",
         "total_precipitable_water_vapor", water, same},
        {METOZ_OZONE, "TO3", "Dobsons", "total_column_ozone", "total_column_ozone", ozone_du,
         same}},
       {{20240315, 3000}, {20240315, 13000}}},
      // GFS through a GRIB-to-netCDF conversion: level in the name, an
      // unsigned time zone.
      {"gfs",
       [](fixture::CfFile &f) {
         f.time_units = "seconds since 1970-01-01 00:00:00.0 0:00";
         f.calendar = std::nullopt;
         f.times = {1710460800.0, 1710482400.0};
         f.lat = fixture::spaced(-90, 90, kRows);
         f.lon = fixture::spaced(0, 90, kCols);
       },
       {{METOZ_PRESS, "PRMSL_meansealevel", "Pa", "Pressure Reduced to MSL", nullptr, pressure,
         pa_to_hpa},
        {METOZ_P_WATER, "PWAT_entireatmosphere_consideredasasinglelayer_", "kg/m^2",
         "Precipitable Water", nullptr, water, same},
        {METOZ_OZONE, "TOZNE_entireatmosphere_consideredasasinglelayer_", "DU", "Total Ozone",
         nullptr, ozone_du, same},
        {METOZ_REL_HUM, "RH_2maboveground", "%", "Relative Humidity", nullptr, humidity, same}},
       {{20240315, 0}, {20240315, 60000}}},
  };
  return all;
}

fixture::CfFile file_of(const Producer &p) {
  fixture::CfFile f;
  p.layout(f);
  for (const Field &field : p.fields) f.variables.push_back(variable(f, field));
  return f;
}

TEST(ProducerNames, EachParameterFoundByItsProducersName) {
  fixture::TempDir dir;
  for (const Producer &p : producers()) {
    const std::string path = dir.path(std::string(p.name) + ".nc");
    const fixture::CfFile f = file_of(p);
    fixture::write_cf(path, f);
    for (const Field &field : p.fields) {
      SCOPED_TRACE(std::string(p.name) + " " + field.name);
      const auto cat = catalog(path, field.param);
      EXPECT_EQ(cat.variable, field.name);
      EXPECT_EQ(cat.unit, field.units);
      ASSERT_EQ(cat.steps.size(), p.instants.size());
      for (std::size_t s = 0; s < p.instants.size(); ++s) {
        EXPECT_EQ(cat.steps[s].julian, julian_of(p.instants[s].first, p.instants[s].second));
        expect_step(read_step(cat, s), f, field, static_cast<int>(s), "step " + std::to_string(s));
      }
    }
  }
}

std::string refusal(const std::string &path, int param) {
  try {
    catalog(path, param);
  } catch (const Error &e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(ProducerNames, RefusalsSayWhatTheFileHoldsAndHowToNameOne) {
  fixture::TempDir dir;
  fixture::CfFile f = file_of(producers()[2]);  // MERRA-2
  // A second candidate for z_wind by its name, and a variable no name matches.
  f.variables.push_back(variable(
      f, {METOZ_Z_WIND, "u10", "m s**-1", "10 metre U wind component", nullptr, wind, same}));
  f.variables[0].units = "K";  // SLP in a unit no pressure is in
  const std::string path = dir.path("merra2_odd.nc");
  fixture::write_cf(path, f);
  const struct {
    int param;
    std::vector<std::string> has;
  } cases[] = {
      {METOZ_Z_WIND, {"variables u10 and U10M both hold z_wind", "name the one to read"}},
      {METOZ_PRESS,
       {"unit \"K\" of variable SLP cannot be converted to hPa (press) (MERRA-2, GEOS-FP, GEOS-IT "
        "writes SLP in Pa"}},
      {METOZ_REL_HUM,
       {"nor one of the names r2, 2r, r, RH_2maboveground", "SLP (K, \"sea_level_pressure\")",
        "TO3 (Dobsons, \"total_column_ozone\")", "--var rel_hum=NAME", "metoz_options.variables",
        "variables={\"rel_hum\": NAME}"}},
  };
  for (const auto &c : cases) {
    const std::string why = refusal(path, c.param);
    for (const std::string &h : c.has)
      EXPECT_NE(why.find(h), std::string::npos) << h << "\n" << why;
  }
  // Coordinates are no candidates a user would name.
  EXPECT_EQ(refusal(path, METOZ_REL_HUM).find("lat ("), std::string::npos);
}

// ERA5 with ERA5T as the CDS delivered it: a dimension expver (1, 5) after
// time, each step filled in one version and missing in the other.
TEST(CdsLayouts, ExpverDimensionTakesTheVersionThatHoldsEachStep) {
  fixture::TempDir dir;
  fixture::CfFile f;
  f.lat = fixture::spaced(90, -90, kRows);
  f.lon = fixture::spaced(0, 90, kCols);
  f.times = {1088736.0, 1088742.0, 1088748.0};
  f.level_name = "expver";
  f.level_values = {1.0, 5.0};
  f.level_units = std::nullopt;
  const double fill = -32767.0;
  fixture::CfVariable v;
  v.name = "msl";
  v.units = "Pa";
  v.packed = true;
  v.scale_factor = 0.5;
  v.add_offset = 100000.0;
  v.fill_value = fill;
  v.vertical = true;
  // Steps 0 and 1 final (expver 1), step 2 preliminary (expver 5); one
  // point of step 1 missing in both.
  auto counts = [](int t, int r, int c) { return 100.0 * t + 10.0 * r + c; };
  for (int t = 0; t < 3; ++t)
    for (int e = 0; e < 2; ++e)
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
          const bool holds = (t < 2) == (e == 0) && !(t == 1 && r == 2 && c == 3);
          v.stored.push_back(holds ? counts(t, r, c) : fill);
        }
  f.variables.push_back(v);
  const std::string path = dir.path("era5_era5t.nc");
  fixture::write_cf(path, f);

  const auto cat = catalog(path, METOZ_PRESS);
  EXPECT_EQ(cat.versions, 2);
  ASSERT_EQ(cat.steps.size(), 3u);
  for (int t = 0; t < 3; ++t) {
    const auto g = read_step(cat, static_cast<std::size_t>(t));
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const std::size_t at = static_cast<std::size_t>(r * kCols + c);
        if (t == 1 && r == 2 && c == 3) {
          EXPECT_EQ(g.qc[at], METOZ_QC_BAD);
          continue;
        }
        EXPECT_EQ(g.qc[at], 0) << t << " " << r << " " << c;
        EXPECT_FLOAT_EQ(g.values[at], static_cast<float>((counts(t, r, c) * 0.5 + 100000.0) / 100))
            << t << " " << r << " " << c;
      }
  }
}

// A CDS forecast file: reference times and lead times, each pair a valid
// instant, read from its own place in the variable.
TEST(CdsLayouts, ForecastStepsAreReferencePlusLead) {
  fixture::TempDir dir;
  fixture::CfFile f;
  f.lat = fixture::spaced(90, -90, kRows);
  f.lon = fixture::spaced(0, 90, kCols);
  f.times = {1088736.0, 1088748.0};  // 00 and 12 UTC
  f.level_name = "step";
  f.level_values = {0.0, 3.0, 6.0, 9.0};
  f.level_units = "hours";
  f.level_standard_name = "forecast_period";
  fixture::CfVariable v;
  v.name = "tcwv";
  v.units = "kg m**-2";
  v.vertical = true;
  auto value = [](int t, int l, int r, int c) { return 10.0 + 8.0 * t + l + 0.1 * r + 0.01 * c; };
  for (int t = 0; t < 2; ++t)
    for (int l = 0; l < 4; ++l)
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) v.stored.push_back(value(t, l, r, c));
  f.variables.push_back(v);
  const std::string path = dir.path("forecast.nc");
  fixture::write_cf(path, f);

  const auto cat = catalog(path, METOZ_P_WATER);
  ASSERT_EQ(cat.steps.size(), 8u);
  for (int t = 0; t < 2; ++t)
    for (int l = 0; l < 4; ++l) {
      const int s = t * 4 + l;
      const int hour = 12 * t + 3 * l;
      EXPECT_EQ(cat.steps[s].julian, julian_of(20240315, hour * 10000)) << s;
      const auto g = read_step(cat, static_cast<std::size_t>(s));
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
          EXPECT_EQ(g.values[static_cast<std::size_t>(r * kCols + c)],
                    static_cast<float>(value(t, l, r, c)))
              << s << " " << r << " " << c;
    }
}

// A Zarr (v2) store written through netCDF-C's NCZarr, one chunk a step:
// known by its content, read given as a folder or a file:// URL, and no
// longer read once a chunk of it is rewritten.
TEST(ZarrStores, ReadAsAnyCfSource) {
  fixture::TempDir dir;
  const Producer &arco = producers()[1];
  fixture::CfFile f = file_of(arco);
  f.step_chunks = true;
  const std::string store = dir.path("era5.zarr");
  // (netCDF-C loops for ever on a mode list without a storage: "file".)
  fixture::write_cf("file://" + store + "#mode=nczarr,zarr,file", f);
  ASSERT_TRUE(std::filesystem::exists(store + "/.zgroup"));

  EXPECT_EQ(metoz::formats::sniff(store).found, "Zarr store");
  for (const std::string &name :
       {store, "file://" + store + "#mode=zarr", "file://" + store + "#mode=nczarr,zarr"}) {
    SCOPED_TRACE(name);
    for (const Field &field : arco.fields) {
      const auto cat = catalog(name, field.param);
      EXPECT_EQ(cat.variable, field.name);
      ASSERT_EQ(cat.steps.size(), 2u);
      for (std::size_t s = 0; s < 2; ++s)
        expect_step(read_step(cat, s), f, field, static_cast<int>(s), field.name);
    }
  }

  const auto cat = catalog(store, METOZ_PRESS);
  std::string chunk;
  for (const auto &e :
       std::filesystem::recursive_directory_iterator(store + "/mean_sea_level_pressure"))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') chunk = e.path();
  ASSERT_FALSE(chunk.empty());
  const struct utimbuf later = {2000000000, 2000000000};
  ASSERT_EQ(::utime(chunk.c_str(), &later), 0);
  try {
    read_step(cat, 0);
    ADD_FAILURE() << "a changed store was read";
  } catch (const Error &e) {
    EXPECT_NE(std::string(e.what()).find("changed since"), std::string::npos) << e.what();
  }

  // Chunks encoded by a codec are refused: netCDF-C would hand back the
  // encoded bytes as numbers.
  const std::string zarray = store + "/total_column_ozone/.zarray";
  std::string meta;
  {
    std::ifstream in(zarray);
    std::getline(in, meta, '\0');
  }
  const auto null_at = meta.find("\"compressor\": null");
  ASSERT_NE(null_at, std::string::npos) << meta;
  meta.replace(null_at, 18, "\"compressor\": {\"id\": \"blosc\", \"clevel\": 5}");
  std::ofstream(zarray) << meta;
  EXPECT_NE(refusal(store, METOZ_OZONE)
                .find("total_column_ozone has its chunks encoded (compressor \"blosc\")"),
            std::string::npos)
      << refusal(store, METOZ_OZONE);

  // Metadata that is not well-formed JSON never reaches netCDF-C, whose
  // parser reads past the end of unterminated text.
  std::ofstream(zarray) << meta.substr(0, meta.size() - 1);
  EXPECT_NE(refusal(store, METOZ_PRESS)
                .find("Zarr metadata /total_column_ozone/.zarray is not well-formed JSON"),
            std::string::npos)
      << refusal(store, METOZ_PRESS);

  // A folder that is no store, and a URL to nothing.
  std::filesystem::create_directory(dir.path("plain"));
  EXPECT_NE(refusal(dir.path("plain"), METOZ_PRESS).find("a folder"), std::string::npos);
  EXPECT_NE(refusal("file://" + dir.path("none") + "#mode=zarr", METOZ_PRESS).find("no Zarr store"),
            std::string::npos);
}

}  // namespace
