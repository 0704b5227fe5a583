// Writes the sample data set of the binding tests into DIR and, beside it, the
// results that the C interface gives for a list of requests on it, so that the
// Fortran and Python tests can compare their own results bit for bit.
//
//   metoz_bindings_sample DIR
//
// Files written (the tests know these names):
//   climatology.hdf        monthly climatology, 5-degree global grid
//   nrt_0.hdf .. nrt_2.hdf near-real-time analyses of 29 February 2024 at
//                          00:00, 06:00 and 12:00 ("Data Source" AURAOMI)
//   ozone_correction.nc    ozone correction with an AURAOMI group
//   cf.nc                  ERA5-like CF netCDF, 10-degree grid, four 6-hourly
//                          steps of 15 March 2024: msl, and sp 1 hPa above it
//   expected.txt           the pixels and, per request, the C results
//
// expected.txt, whitespace separated, floats as the decimal value of their
// 32-bit pattern (so that text carries them exactly):
//   pixels N
//   N lines: lat_bits lon_bits
//   requests M
//   M blocks: a line "name parm year day eday msec nfiles cor", where nfiles
//   is 1 (climatology.hdf) or 3 (nrt_0..2.hdf) and cor is 1 when
//   ozone_correction.nc is passed, then N lines: value_bits diff_bits flag.
// The requests are listed in the order in which they were made; a test that
// repeats them in that order sees the library in the same state.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "files.hpp"
#include "metoz.h"
#include "nc_writer.hpp"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

const fixture::Geometry kGrid{5.0f, 5.0f, -90.0f, -180.0f};
constexpr int32_t kNlat = 37;  // 90N .. 90S
constexpr int32_t kNlon = 72;  // 180W .. 175E: a global grid

// Smooth fields, inside every parameter's valid range, that differ by
// parameter, month (climatology) or analysis (near-real-time), and are not
// bilinear, so that an interpolation error shows.
double field(int parm, double lat, double lon, double shift) {
  const double s = std::sin(lat * kDeg), c = std::cos(lat * kDeg);
  switch (parm) {
    case METOZ_Z_WIND:
      return 10.0 * s * std::cos(lon * kDeg) + shift;
    case METOZ_M_WIND:
      return -8.0 * c * std::sin(lon * kDeg) + 0.5 * shift;
    case METOZ_PRESS:
      return 1000.0 + 10.0 * std::cos(2.0 * lat * kDeg) + 0.01 * lon + shift;
    case METOZ_P_WATER:
      return 30.0 + 20.0 * c + 0.02 * lon + shift;
    case METOZ_OZONE:
      return 300.0 + 50.0 * s + 10.0 * std::cos(lon * kDeg) + 5.0 * shift;
    default:
      return 60.0 + 20.0 * c * std::cos(0.5 * lon * kDeg) + shift;
  }
}

// The p_water corners around 42.5N 102.5E are bad in every analysis, so a
// pixel there has no valid corner.
bool bad_p_water(int row, int col) { return (row == 9 || row == 10) && (col == 56 || col == 57); }

struct Request {
  const char *name;
  int16_t parm, year, day, eday;
  int32_t msec;
  int nfiles;  // 1 or 3
  bool cor;
};

// Near-real-time ozone comes once only, with the correction: the residency
// check compares file names alone, so a later request for the same files
// would reuse the corrected field.
const Request kRequests[] = {
    {"clim_february", METOZ_Z_WIND, 2024, 60, 60, 43200000, 1, false},  // leap year: 29 February
    {"clim_march", METOZ_Z_WIND, 2023, 60, 60, 43200000, 1, false},     // 1 March
    {"clim_ozone", METOZ_OZONE, 2024, 200, 200, 0, 1, false},
    {"clim_rel_hum", METOZ_REL_HUM, 2024, 300, 300, 0, 1, false},
    {"nrt_press", METOZ_PRESS, 2024, 60, 60, 10800000, 3, false},         // 03:00
    {"nrt_m_wind_eday", METOZ_M_WIND, 2024, 59, 60, 10800000, 3, false},  // before noon: day 60
    {"nrt_p_water_bad", METOZ_P_WATER, 2024, 60, 60, 30000000, 3, false},
    {"nrt_ozone_corrected", METOZ_OZONE, 2024, 60, 60, 32400000, 3, true},  // 09:00
    {"nrt_rel_hum", METOZ_REL_HUM, 2024, 60, 60, 43199999, 3, false},
    {"nrt_z_wind", METOZ_Z_WIND, 2024, 60, 60, 21600000, 3, false},  // at the middle analysis
};

const float kLat[] = {45.5f, -12.25f, 0.0f, 89.9f, -33.3f, 42.5f, 90.0f, -90.0f, 12.34f};
const float kLon[] = {7.25f, 130.5f, -179.5f, 179.9f, -70.6f, 102.5f, 0.0f, 177.5f, -0.01f};
constexpr int16_t kNpix = sizeof kLat / sizeof kLat[0];
constexpr int kBadPixel = 5;  // 42.5N 102.5E, inside the bad p_water corners

int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

struct Result {
  float value[kNpix];
  float diff[kNpix];
  int16_t flag[kNpix];
};

size_t request_index(const char *name) {
  for (size_t i = 0; i < std::size(kRequests); ++i)
    if (std::string(kRequests[i].name) == name) return i;
  throw std::logic_error(std::string("no request ") + name);
}

const Result &result_of(const std::vector<Result> &results, const char *name) {
  return results[request_index(name)];
}

bool same_values(const Result &a, const Result &b) {
  return std::equal(std::begin(a.value), std::end(a.value), std::begin(b.value));
}

// The data set has to make every argument count: a binding that lost the
// year, the time of day or the correction file on the way, or garbled the
// flags, must get other results.  Run after the listed requests.
bool exercises_every_argument(const std::vector<Result> &results,
                              const std::filesystem::path &dir) {
  bool ok = true;
  auto require = [&](bool condition, const char *what) {
    if (!condition) std::fprintf(stderr, "sample data set: %s\n", what);
    ok = ok && condition;
  };
  require(!same_values(result_of(results, "clim_february"), result_of(results, "clim_march")),
          "February and March climatologies agree");
  const Result &press = result_of(results, "nrt_press");
  require(std::any_of(std::begin(press.diff), std::end(press.diff), [](float d) { return d != 0; }),
          "the two analyses of nrt_press agree");
  const Result &bad = result_of(results, "nrt_p_water_bad");
  for (int p = 0; p < kNpix; ++p)
    require(bad.flag[p] == (p == kBadPixel ? 1 : 0), "nrt_p_water_bad has unexpected flags");
  // Another text for the same files makes the library read them afresh.
  Result plain;
  std::string names[3];
  for (int k = 0; k < 3; ++k)
    names[k] = (dir / "." / ("nrt_" + std::to_string(k) + ".hdf")).string();
  const Request &oz = kRequests[request_index("nrt_ozone_corrected")];
  if (get_ancillary(kLat, kLon, kNpix, oz.year, oz.day, oz.eday, oz.msec, names[0].c_str(),
                    names[1].c_str(), names[2].c_str(), "", oz.parm, plain.value, plain.diff,
                    plain.flag) != 0) {
    std::fprintf(stderr, "uncorrected ozone request failed: %s\n", ERR_MSG);
    return false;
  }
  require(!same_values(plain, result_of(results, oz.name)), "the ozone correction changes nothing");
  return ok;
}

}  // namespace

int main(int argc, char **argv) try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::vector<float> lats = fixture::grid_lats(kGrid, kNlat);
  const std::vector<float> lons = fixture::grid_lons(kGrid, kNlon);

  fixture::ClimOptions clim;
  clim.nlat = kNlat;
  clim.nlon = kNlon;
  clim.geom = kGrid;
  clim.value = [&](int parm, int month, int row, int col) {
    return field(parm, lats[row], lons[col], month);
  };
  const std::string clim_file = (dir / "climatology.hdf").string();
  fixture::write_climatology(clim_file, clim);

  std::string nrt_files[3];
  for (int k = 0; k < 3; ++k) {
    fixture::NrtOptions nrt;
    nrt.nlat = kNlat;
    nrt.nlon = kNlon;
    nrt.geom = kGrid;
    nrt.start_year = nrt.end_year = 2024;
    nrt.start_day = nrt.end_day = 60;
    nrt.start_msec = nrt.end_msec = k * 21600000;
    nrt.data_source = "AURAOMI";
    nrt.value = [&, k](int parm, int row, int col) {
      return field(parm, lats[row], lons[col], 3.0 * k - 2.0);
    };
    nrt.qc = [](int parm, int row, int col) -> uint8_t {
      return parm == METOZ_P_WATER && bad_p_water(row, col) ? METOZ_QC_BAD : 0;
    };
    nrt_files[k] = (dir / ("nrt_" + std::to_string(k) + ".hdf")).string();
    fixture::write_nrt(nrt_files[k], nrt);
  }

  const std::string cor_file = (dir / "ozone_correction.nc").string();
  fixture::CorrLayout cor;
  cor.groups.push_back(fixture::corr_group("AURAOMI", 2023, 1, 2025, 12, [](int band, int col) {
    return -3.0f + 0.15f * static_cast<float>(band) + 0.02f * static_cast<float>(col);
  }));
  fixture::write_correction(cor_file, cor);

  // Two pressures, so that a test can name the one to read.
  fixture::Era5Options era5;
  era5.step_deg = 10;
  fixture::CfFile cf = era5_like(era5, [](int t, int r, int c) {
    return std::round(10000 * std::sin(0.3 * r + 0.2 * c) + 500.0 * t);
  });
  fixture::CfVariable sp = cf.variables[0];
  sp.name = "sp";
  sp.standard_name = "surface_air_pressure";
  for (double &count : sp.stored) count += 1000;  // 100 Pa
  cf.variables.push_back(sp);
  fixture::write_cf((dir / "cf.nc").string(), cf);

  std::vector<Result> results;
  for (const Request &r : kRequests) {
    Result res;
    const bool nrt = r.nfiles == 3;
    const int32_t status =
        get_ancillary(kLat, kLon, kNpix, r.year, r.day, r.eday, r.msec,
                      nrt ? nrt_files[0].c_str() : clim_file.c_str(),
                      nrt ? nrt_files[1].c_str() : "", nrt ? nrt_files[2].c_str() : "",
                      r.cor ? cor_file.c_str() : "", r.parm, res.value, res.diff, res.flag);
    if (status != 0) {
      std::fprintf(stderr, "request %s failed: %s\n", r.name, ERR_MSG);
      return 1;
    }
    results.push_back(res);
  }
  if (!exercises_every_argument(results, dir)) return 1;

  std::ofstream out(dir / "expected.txt");
  out << "pixels " << kNpix << "\n";
  for (int p = 0; p < kNpix; ++p) out << bits(kLat[p]) << ' ' << bits(kLon[p]) << "\n";
  out << "requests " << std::size(kRequests) << "\n";
  for (size_t i = 0; i < std::size(kRequests); ++i) {
    const Request &r = kRequests[i];
    out << r.name << ' ' << r.parm << ' ' << r.year << ' ' << r.day << ' ' << r.eday << ' '
        << r.msec << ' ' << r.nfiles << ' ' << (r.cor ? 1 : 0) << "\n";
    for (int p = 0; p < kNpix; ++p)
      out << bits(results[i].value[p]) << ' ' << bits(results[i].diff[p]) << ' '
          << results[i].flag[p] << "\n";
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / "expected.txt").c_str());
    return 1;
  }
  return 0;
} catch (const std::exception &e) {
  std::fprintf(stderr, "metoz_bindings_sample: %s\n", e.what());
  return 1;
}
