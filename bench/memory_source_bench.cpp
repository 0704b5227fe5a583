// The hot request on a grid held in the caller's memory (metoz_grid_source)
// against the same grid from a CF netCDF file, measured side by side in
// interleaved rounds of one run.
//
// Sea-level pressure on 721 x 1441 points (0.25 degrees), two 6-hourly
// steps, float32 in the file and the same floats in memory.  Two request
// sizes: one scan line (1354 pixels), where what a request does before its
// pixel loop shows, and 2^20 pixels.  One thread; the grids resident (a
// first request reads them; the rounds measure the ones after).  Each round
// times one request on each source, in alternating order.
//
//   metoz_memory_bench [--rounds=N]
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
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 721, kCols = 1441 - 1;  // 90 .. -90, 0 .. 359.75

float pressure_hpa(int t, int r, int c) {
  return static_cast<float>(1000.0 + 20.0 * std::sin(r * 0.01) + 0.01 * c + t);
}

struct Source {
  const std::string *file = nullptr;  // or the memory source
  const metoz_grid_source *memory = nullptr;
};

double request_seconds(metoz_context *ctx, const Source &s, const std::vector<float> &lat,
                       const std::vector<float> &lon) {
  static std::vector<float> value, diff;
  static std::vector<int16_t> flag;
  value.resize(lat.size());
  diff.resize(lat.size());
  flag.resize(lat.size());
  metoz_output out{value.data(), diff.data(), flag.data()};
  const int32_t param = METOZ_PRESS;
  const char *files[1] = {s.file != nullptr ? s.file->c_str() : nullptr};
  metoz_request r{};
  r.params = &param;
  r.nparams = 1;
  r.year = 2024;
  r.day = 75;
  r.msec = 3 * 3600 * 1000;
  if (s.file != nullptr) {
    r.files = files;
    r.nfiles = 1;
  } else {
    r.sources = s.memory;
    r.nsources = 1;
  }
  r.lat = lat.data();
  r.lon = lon.data();
  r.npix = lat.size();
  const auto t0 = Clock::now();
  if (metoz_sample(ctx, &r, &out) != METOZ_OK) {
    std::fprintf(stderr, "metoz_memory_bench: %s\n", metoz_context_message(ctx));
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
  int rounds = 201;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[k] + 9));
  }
  fixture::TempDir dir;
  fixture::CfFile f;
  f.lat = fixture::spaced(90.0, -0.25, kRows);
  f.lon = fixture::spaced(0.0, 0.25, kCols);
  f.times = {1710460800.0, 1710482400.0};  // 15 March 2024, 00 and 06 UTC
  f.time_units = "seconds since 1970-01-01 00:00:00";
  std::vector<std::vector<float>> steps(2);
  fixture::CfVariable v;
  v.name = "msl";
  v.standard_name = "air_pressure_at_mean_sea_level";
  v.units = "hPa";
  for (int t = 0; t < 2; ++t)
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        steps[static_cast<std::size_t>(t)].push_back(pressure_hpa(t, r, c));
        v.stored.push_back(pressure_hpa(t, r, c));
      }
  f.variables.push_back(v);
  const std::string path = dir.path("pressure.nc");
  fixture::write_cf(path, f);

  const float *pointers[2] = {steps[0].data(), steps[1].data()};
  metoz_grid_field field{};
  field.param = METOZ_PRESS;
  field.values = pointers;
  metoz_grid_source m{};
  m.name = "pressure in memory";
  m.id = 1;
  m.generation = 1;
  m.lat = f.lat.data();
  m.nlat = f.lat.size();
  m.lon = f.lon.data();
  m.nlon = f.lon.size();
  m.times = f.times.data();
  m.nsteps = f.times.size();
  m.fields = &field;
  m.nfields = 1;

  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  metoz_context *ctx = metoz_context_new(&o);
  const Source from_file{&path, nullptr}, from_memory{nullptr, &m};
  std::printf("hot request, press, 721 x 1440 grid, one thread, median of %d rounds\n", rounds);
  for (const std::size_t pixels : {std::size_t{1354}, std::size_t{1} << 20}) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> la(-89.0f, 89.0f), lo(-180.0f, 180.0f);
    std::vector<float> lat(pixels), lon(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
      lat[p] = la(rng);
      lon[p] = lo(rng);
    }
    request_seconds(ctx, from_file, lat, lon);  // reads the grids
    request_seconds(ctx, from_memory, lat, lon);
    std::vector<double> t_file, t_memory;
    const int n = pixels > 100000 ? std::max(1, rounds / 10) : rounds;
    for (int k = 0; k < n; ++k) {
      if (k % 2 == 0) {
        t_file.push_back(request_seconds(ctx, from_file, lat, lon));
        t_memory.push_back(request_seconds(ctx, from_memory, lat, lon));
      } else {
        t_memory.push_back(request_seconds(ctx, from_memory, lat, lon));
        t_file.push_back(request_seconds(ctx, from_file, lat, lon));
      }
    }
    const double a = median(t_file), b = median(t_memory);
    std::printf("  %8zu pixels: file %9.1f us, memory %9.1f us, ratio memory / file %.3f\n", pixels,
                a * 1e6, b * 1e6, b / a);
  }
  metoz_context_free(ctx);
  return 0;
}
