// Fuzz target: the bytes of a CF netCDF or GRIB2 file (seeds: netCDF
// classic and netCDF-4 files and GRIB2 files from the fixture writers), read
// through the readers of today's files: kind, catalog, time steps.
//
// Input layout: the file's bytes, then two steering bytes at the end
//   [parm] [options]
// parm % 6 is the parameter; option bits 0..1 choose the variable named
// (0 none: the library's choice; 1 "field"; 2 "10u"; 3 "msl"), bit 2 reads
// the last step as well as the first, bit 3 runs the canary afterwards, bit
// 4 also asks for the parameter through the context interface (the file
// alone, and beside itself under a second name), at 03:00 on 15 March 2024
// (between the seeds' first two steps) for pixels on and off the grid.
// Bit 5 makes the bytes the .zarray of array "field" of a small Zarr store
// written around it (coordinates latitude, longitude, time; two steps of
// 3 x 4 float32 chunks), read as a store instead of a file.
//
// Whatever the bytes, a refusal is a metoz::Error with a message that names
// the file, and a step that is read is a grid on the library's layout:
// latitudes decreasing, longitudes increasing, as many values and QC bytes
// as points, QC 20 exactly where the value is NaN and 0 elsewhere, steps in
// increasing time.  Through the context, a request succeeds or fails with
// a status of a file, its content or the time and a message; a success
// gives each pixel a finite value and difference, or the flag.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "common/heap_check.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "sources/cf/formats.hpp"
#include "world.hpp"

namespace {

namespace fmt = metoz::formats;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "\nformats: %s\n", what.c_str());
  std::abort();
}

void check_grid(const fmt::Catalog &cat, const metoz::Grid &g) {
  const auto n = static_cast<std::size_t>(g.nlat) * static_cast<std::size_t>(g.nlon);
  if (g.nlat != cat.nlat || g.nlon != cat.nlon ||
      g.lat.size() != static_cast<std::size_t>(g.nlat) ||
      g.lon.size() != static_cast<std::size_t>(g.nlon) || g.values.size() != n || g.qc.size() != n)
    fail("grid of the wrong size");
  for (std::size_t j = 1; j < g.lat.size(); ++j)
    if (!(g.lat[j] < g.lat[j - 1])) fail("latitudes not decreasing");
  for (std::size_t i = 1; i < g.lon.size(); ++i)
    if (!(g.lon[i] > g.lon[i - 1])) fail("longitudes not increasing");
  for (std::size_t k = 0; k < n; ++k) {
    const bool bad = std::isnan(g.values[k]);
    if (g.qc[k] != (bad ? METOZ_QC_BAD : 0)) fail("QC byte disagrees with its value");
  }
}

void read_file(const std::string &path, int param, const char *name, bool both_ends) {
  try {
    const fmt::Catalog cat = fmt::catalog(path, param, name);
    if (cat.steps.empty()) fail("a catalog without steps");
    for (std::size_t s = 1; s < cat.steps.size(); ++s)
      if (!(cat.steps[s].julian > cat.steps[s - 1].julian)) fail("steps not in increasing time");
    check_grid(cat, fmt::read_step(cat, 0));
    if (both_ends) check_grid(cat, fmt::read_step(cat, cat.steps.size() - 1));
  } catch (const metoz::Error &e) {
    if (std::strncmp(e.what(), path.c_str(), path.size()) != 0)
      fail(std::string("a refusal that does not name the file: ") + e.what());
  }
}

void request_through_context(const std::string &path, int param, const char *name) {
  const std::string twin = metoz_fuzz::fresh_name("today_twin", ".dat");
  if (::link(path.c_str(), twin.c_str()) != 0) std::abort();
  const metoz_variable named[1] = {{param, name}};
  metoz_options options;
  metoz_options_init(&options);
  options.threads = 1;
  options.variables = named;
  options.nvariables = name[0] == '\0' ? 0 : 1;
  // Files of steps at any instant are read all the same.
  options.nearest_within = INFINITY;
  metoz_context *ctx = metoz_context_new(&options);
  if (ctx == nullptr) fail("no context");
  constexpr std::size_t kNpix = 5;
  const float lat[kNpix] = {0.0f, 45.5f, -89.9f, 89.9f, 12.0f};
  const float lon[kNpix] = {0.0f, 170.25f, -179.9f, 359.9f, 721.0f};
  const int32_t params[1] = {param};
  for (int files = 1; files <= 2; ++files) {
    const char *names[2] = {path.c_str(), twin.c_str()};
    float value[kNpix], diff[kNpix];
    int16_t flag[kNpix];
    metoz_output out{value, diff, flag};
    metoz_request r{};
    r.params = params;
    r.nparams = 1;
    r.year = metoz_fuzz::kYear;
    r.day = metoz_fuzz::kDay;
    r.msec = metoz_fuzz::kNrtMsec;
    r.files = names;
    r.nfiles = static_cast<std::size_t>(files);
    r.lat = lat;
    r.lon = lon;
    r.npix = kNpix;
    const int status = metoz_sample(ctx, &r, &out);
    if (status == METOZ_OK) {
      for (std::size_t k = 0; k < kNpix; ++k) {
        // 2: outside the coverage of a grid (a regional one), answered with
        // the default value and no difference.
        if (flag[k] != METOZ_FLAG_OK && flag[k] != METOZ_FLAG_NO_VALUE &&
            flag[k] != METOZ_FLAG_OUTSIDE)
          fail("a flag neither 0, 1 nor 2");
        if (flag[k] == METOZ_FLAG_OUTSIDE && diff[k] != 0.0f)
          fail("a pixel outside the grid with a difference");
        if (flag[k] == 0 && !(std::isfinite(value[k]) && std::isfinite(diff[k])))
          fail("an unflagged pixel without a finite value");
      }
    } else if (status != METOZ_ERR_FILE && status != METOZ_ERR_FORMAT && status != METOZ_ERR_TIME) {
      fail(std::string("a request failed with status ") + std::to_string(status) + ": " +
           metoz_context_message(ctx));
    } else if (metoz_context_message(ctx)[0] == '\0') {
      fail("a failed request without a message");
    }
  }
  metoz_context_free(ctx);
  metoz_cache_clear();
  ::unlink(twin.c_str());
}

void put_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) std::abort();
}

void put_floats(const std::string &path, std::initializer_list<float> values) {
  std::ofstream out(path, std::ios::binary);
  for (float v : values) out.write(reinterpret_cast<const char *>(&v), sizeof v);
  if (!out) std::abort();
}

// An array of the store: its .zarray and .zattrs.
void put_array(const std::string &dir, const std::string &name, const std::string &zarray,
               const std::string &zattrs) {
  std::filesystem::create_directories(dir + "/" + name);
  if (!zarray.empty()) put_text(dir + "/" + name + "/.zarray", zarray);
  put_text(dir + "/" + name + "/.zattrs", zattrs);
}

std::string coordinate_zarray(int n) {
  return "{\"zarr_format\": 2, \"shape\": [" + std::to_string(n) +
         "], \"dtype\": \"<f8\", \"chunks\": [" + std::to_string(n) +
         "], \"fill_value\": null, \"order\": \"C\", \"compressor\": null, \"filters\": "
         "null}";
}

void put_doubles(const std::string &path, std::initializer_list<double> values) {
  std::ofstream out(path, std::ios::binary);
  for (double v : values) out.write(reinterpret_cast<const char *>(&v), sizeof v);
  if (!out) std::abort();
}

// The store around a fuzzed .zarray of "field".
std::string write_store(const uint8_t *data, size_t size) {
  const std::string dir = metoz_fuzz::fresh_name("today_store", ".zarr");
  std::filesystem::create_directories(dir);
  put_text(dir + "/.zgroup", "{\"zarr_format\": 2}");
  put_text(dir + "/.zattrs", "{}");
  put_array(dir, "latitude", coordinate_zarray(3),
            "{\"_ARRAY_DIMENSIONS\": [\"latitude\"], \"units\": \"degrees_north\"}");
  put_doubles(dir + "/latitude/0", {45.0, 0.0, -45.0});
  put_array(dir, "longitude", coordinate_zarray(4),
            "{\"_ARRAY_DIMENSIONS\": [\"longitude\"], \"units\": \"degrees_east\"}");
  put_doubles(dir + "/longitude/0", {0.0, 90.0, 180.0, 270.0});
  put_array(dir, "time", coordinate_zarray(2),
            "{\"_ARRAY_DIMENSIONS\": [\"time\"], \"units\": \"hours since 2024-03-15\"}");
  put_doubles(dir + "/time/0", {0.0, 6.0});
  put_array(dir, "field", "",
            "{\"_ARRAY_DIMENSIONS\": [\"time\", \"latitude\", \"longitude\"], \"units\": "
            "\"Pa\", \"standard_name\": \"air_pressure_at_mean_sea_level\"}");
  if (!metoz_fuzz::write_bytes(dir + "/field/.zarray", data, size)) std::abort();
  for (const char *chunk : {"0.0.0", "1.0.0"})
    put_floats(dir + "/field/" + chunk, {1e5f, 1.01e5f, 1.02e5f, 1.03e5f, 9.9e4f, 9.8e4f, 1e5f,
                                         1e5f, 1.01e5f, 1.01e5f, 1.015e5f, 1e5f});
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  metoz_fuzz::silence_stdout();
  metoz_fuzz::require_canary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t steer[2] = {METOZ_PRESS, 4};
  const size_t nsteer = size < 2 ? size : 2;
  std::memcpy(steer + (2 - nsteer), data + size - nsteer, nsteer);
  size -= nsteer;
  static const char *const kNames[4] = {"", "field", "10u", "msl"};

  // The check of the global heap on the bytes themselves: whatever they
  // hold, it reads nothing outside them.
  metoz::global_heap_problem(std::span<const uint8_t>(data, size));
  if ((steer[1] & 32) != 0) {
    const std::string store = write_store(data, size);
    read_file(store, steer[0] % 6, kNames[steer[1] & 3], (steer[1] & 4) != 0);
    std::error_code error;
    std::filesystem::remove_all(store, error);
  } else {
    const std::string path = metoz_fuzz::fresh_name("today", ".dat");
    if (!metoz_fuzz::write_bytes(path, data, size)) std::abort();
    read_file(path, steer[0] % 6, kNames[steer[1] & 3], (steer[1] & 4) != 0);
    if ((steer[1] & 16) != 0) request_through_context(path, steer[0] % 6, kNames[steer[1] & 3]);
    ::unlink(path.c_str());
  }
  if ((steer[1] & 8) != 0) metoz_fuzz::require_canary();
  return 0;
}
