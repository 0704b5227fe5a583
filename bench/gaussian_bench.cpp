// The hot request on a regular Gaussian grid against a regular grid of the
// same size, measured side by side in interleaved rounds of one run.
//
// Two CF netCDF files of sea-level pressure, two 6-hourly steps each, on
// 640 x 1280 points: one with the latitudes of the Gaussian grid N 320
// (ERA5's and ECMWF's high-resolution Gaussian rows), one with equally
// spaced latitudes from 89.859 to -89.859 (the same rows' extent).  A
// request of 2^20 pixels spread over the globe, one thread, its grids
// resident (a first request reads them; the rounds measure the ones after).
// Each round times one request on each grid, in alternating order.
//
//   metoz_gaussian_bench [--rounds=N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "grib_writer.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kN = 320;
constexpr std::size_t kPixels = std::size_t{1} << 20;

fixture::CfFile pressure_file(const std::vector<double> &lat) {
  fixture::CfFile f;
  f.lat = lat;
  f.lon = fixture::spaced(0, 90.0 / kN, static_cast<int>(4 * kN));
  f.times = {1088736.0, 1088742.0};  // 15 March 2024, 00 and 06 UTC
  fixture::CfVariable v;
  v.name = "msl";
  v.standard_name = "air_pressure_at_mean_sea_level";
  v.units = "Pa";
  v.stored = fixture::stored_values(f, [&](int t, int r, int c) {
    return 100000.0 + 2000.0 * std::sin(lat[static_cast<std::size_t>(r)] * 0.05) + 0.5 * c +
           100.0 * t;
  });
  f.variables.push_back(v);
  return f;
}

double request_seconds(metoz_context *ctx, const std::string &file, const std::vector<float> &lat,
                       const std::vector<float> &lon, std::vector<float> *value) {
  std::vector<float> diff(lat.size());
  std::vector<int16_t> flag(lat.size());
  metoz_output out{value->data(), diff.data(), flag.data()};
  const int32_t param = METOZ_PRESS;
  const char *files[1] = {file.c_str()};
  metoz_request r{};
  r.params = &param;
  r.nparams = 1;
  r.year = 2024;
  r.day = 75;
  r.msec = 3 * 3600 * 1000;
  r.files = files;
  r.nfiles = 1;
  r.lat = lat.data();
  r.lon = lon.data();
  r.npix = lat.size();
  const auto t0 = Clock::now();
  if (metoz_sample(ctx, &r, &out) != METOZ_OK) {
    std::fprintf(stderr, "metoz_gaussian_bench: %s\n", metoz_context_message(ctx));
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 21;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[k] + 9));
  }
  fixture::TempDir dir;
  const std::vector<double> gaussian = fixture::gaussian_latitudes(kN);
  std::vector<double> regular(gaussian.size());
  for (std::size_t j = 0; j < regular.size(); ++j)
    regular[j] = gaussian.front() + (gaussian.back() - gaussian.front()) * static_cast<double>(j) /
                                        static_cast<double>(regular.size() - 1);
  const std::string gg = dir.path("gaussian.nc"), ll = dir.path("regular.nc");
  fixture::write_cf(gg, pressure_file(gaussian));
  fixture::write_cf(ll, pressure_file(regular));

  std::mt19937 rng(5);
  std::uniform_real_distribution<float> la(-89.0f, 89.0f), lo(-180.0f, 180.0f);
  std::vector<float> lat(kPixels), lon(kPixels), value(kPixels);
  for (std::size_t p = 0; p < kPixels; ++p) {
    lat[p] = la(rng);
    lon[p] = lo(rng);
  }
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  metoz_context *ctx = metoz_context_new(&o);
  request_seconds(ctx, gg, lat, lon, &value);  // reads the grids
  request_seconds(ctx, ll, lat, lon, &value);
  std::vector<double> t_gg, t_ll;
  for (int k = 0; k < rounds; ++k) {
    if (k % 2 == 0) {
      t_gg.push_back(request_seconds(ctx, gg, lat, lon, &value));
      t_ll.push_back(request_seconds(ctx, ll, lat, lon, &value));
    } else {
      t_ll.push_back(request_seconds(ctx, ll, lat, lon, &value));
      t_gg.push_back(request_seconds(ctx, gg, lat, lon, &value));
    }
  }
  metoz_context_free(ctx);
  const double g = median(t_gg), l = median(t_ll);
  std::printf("hot request, %zu pixels, 640 x 1280 grid, one thread, median of %d rounds\n",
              kPixels, rounds);
  std::printf("  regular grid    %8.2f ms  (%.1f ns/pixel)\n", l * 1e3, l * 1e9 / kPixels);
  std::printf("  Gaussian N 320  %8.2f ms  (%.1f ns/pixel)\n", g * 1e3, g * 1e9 / kPixels);
  std::printf("  ratio Gaussian / regular: %.3f\n", g / l);
  return 0;
}
