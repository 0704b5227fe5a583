// Today's files (CF netCDF, GRIB2) against the bare calls and the HDF4 files.
//
// Cold read of one time step of an ERA5-like file (0.25 degree, 721 x 1440,
// int16 packed with scale_factor/add_offset, hours since 1900, 24 steps):
// the library's reader (read_step of a catalogued file: open, hyperslab of
// one step, unpacking with fill values and unit conversion onto the
// library's layout with a QC array, close) against the bare netCDF-C calls
// that read and unpack the same hyperslab.
//
//   metoz_formats_bench [--rounds=N]
//
// Every read of the library makes a new grid (it joins the cache and stays),
// so the bare calls are timed making a new grid too ("bare, new grid": the
// target's measure) and, for comparison, unpacking into the storage of the
// last read ("bare, reused storage").  Each round reads one step through
// the three in turn, the order rotating from round to round, each round a
// different step of the file, so that changes of the machine's load fall on
// all alike.  Printed: the medians and the median of the per-round ratios,
// for a classic file and for a netCDF-4 file whose variable is deflated in
// chunks of one step.
//
// Hot requests: one scan line of 1354 pixels of pressure through a context,
// on resident grids, from three HDF4 analyses (721 x 1441, 00, 06 and 12
// UTC) and from a CF netCDF file of three steps on the same grid (packed
// int16), the two taken in turn.  Target: the same cost.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bare_netcdf.hpp"
#include "cf_writer.hpp"
#include "files.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "sources/cf/formats.hpp"
#include "temp_dir.hpp"

namespace {

constexpr int kRows = 721, kCols = 1440, kSteps = 24;

fixture::CfFile era5(bool netcdf4) {
  fixture::Era5Options o;
  o.steps = kSteps;
  o.hours_apart = 1;
  o.netcdf4 = netcdf4;
  o.deflate_level = netcdf4 ? 1 : 0;
  return fixture::era5_like(o, [](int t, int r, int c) {
    return static_cast<double>((r * 37 + c * 11 + t * 101) % 60000 - 30000);
  });
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run(const std::string &path, int rounds, const char *label) {
  using clock = std::chrono::steady_clock;
  const auto cat = metoz::formats::catalog(path, METOZ_PRESS);
  std::vector<float> kept;
  std::vector<double> ms[3], vs_new, vs_kept;
  volatile float sink = 0.0f;
  for (int r = -2; r < rounds; ++r) {  // two rounds to warm the page cache
    const auto step = static_cast<std::size_t>((r + 2) % kSteps);
    double t[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const int who = (k + r + 3) % 3;  // 0 the library, 1 bare new grid, 2 bare reused
      const auto t0 = clock::now();
      if (who == 0) {
        const auto g = metoz::formats::read_step(cat, step);
        sink = sink + g.values[12345];
      } else {
        std::vector<float> fresh;
        std::vector<float> &out = who == 1 ? fresh : kept;
        if (bench::bare_netcdf_read(path.c_str(), "msl", cat.steps[step].where, kRows, kCols,
                                    out) != 0) {
          std::fprintf(stderr, "metoz_formats_bench: bare read failed\n");
          std::exit(1);
        }
        sink = sink + out[12345];
      }
      t[who] = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    }
    if (r < 0) continue;
    for (int k = 0; k < 3; ++k) ms[k].push_back(t[k]);
    vs_new.push_back(t[0] / t[1]);
    vs_kept.push_back(t[0] / t[2]);
  }
  std::printf("%s (%d rounds)\n", label, rounds);
  std::printf("  read_step %.3f ms; bare, new grid %.3f ms; bare, reused storage %.3f ms\n",
              median(ms[0]), median(ms[1]), median(ms[2]));
  std::printf("  read_step / bare new grid: median ratio %.3f (ratio of medians %.3f)\n",
              median(vs_new), median(ms[0]) / median(ms[1]));
  std::printf("  read_step / bare reused storage: median ratio %.3f (ratio of medians %.3f)\n",
              median(vs_kept), median(ms[0]) / median(ms[2]));
}

// The hot comparison's files: three HDF4 analyses and one CF netCDF file of
// three steps, of the same grid and pressure field.
struct HotFiles {
  std::vector<std::string> hdf4, netcdf;
};

double hot_pressure(int step, double lat, double lon) {
  return 1005.0 + 12.0 * std::cos(lat * 0.05) + 6.0 * std::sin(lon * 0.03 + step);
}

HotFiles write_hot_files(const fixture::TempDir &tmp) {
  HotFiles h;
  fixture::NrtOptions o;
  o.nlat = 721;
  o.nlon = 1441;
  o.geom = {0.25f, 0.25f, -90.0f, -180.0f};
  o.parms = {METOZ_PRESS};
  const std::vector<float> lats = fixture::grid_lats(o.geom, o.nlat);
  const std::vector<float> lons = fixture::grid_lons(o.geom, o.nlon);
  for (int step = 0; step < 3; ++step) {
    o.start_year = o.end_year = 2024;
    o.start_day = o.end_day = 75;
    o.start_msec = o.end_msec = step * 6 * 3600 * 1000;
    o.value = [&](int, int r, int c) { return hot_pressure(step, lats[r], lons[c]); };
    h.hdf4.push_back(tmp.path("analysis" + std::to_string(step) + ".hdf"));
    fixture::write_nrt(h.hdf4.back(), o);
  }
  fixture::CfFile f;
  f.lat = fixture::spaced(90, -0.25, 721);
  f.lon = fixture::spaced(-180, 0.25, 1441);
  f.times = {1088736.0, 1088742.0, 1088748.0};
  fixture::CfVariable v;
  v.name = "msl";
  v.standard_name = "air_pressure_at_mean_sea_level";
  v.units = "Pa";
  v.packed = true;
  v.scale_factor = 0.1;
  v.add_offset = 100000.0;
  v.fill_value = -32767;
  v.stored = fixture::stored_values(f, [&](int t, int r, int c) {
    return (hot_pressure(t, f.lat[static_cast<size_t>(r)], f.lon[static_cast<size_t>(c)]) * 100.0 -
            100000.0) /
           0.1;
  });
  f.variables.push_back(v);
  h.netcdf.push_back(tmp.path("steps.nc"));
  fixture::write_cf(h.netcdf.back(), f);
  return h;
}

void run_hot(const HotFiles &h, int rounds) {
  using clock = std::chrono::steady_clock;
  constexpr std::size_t kPixels = 1354;
  std::vector<float> lat(kPixels), lon(kPixels), value(kPixels), diff(kPixels);
  std::vector<int16_t> flag(kPixels);
  for (std::size_t k = 0; k < kPixels; ++k) {
    lat[k] = 35.0f + 0.004f * static_cast<float>(k);
    lon[k] = -20.0f + 0.05f * static_cast<float>(k);
  }
  metoz_options options;
  metoz_options_init(&options);
  options.threads = 1;
  metoz_context *ctx = metoz_context_new(&options);
  const int32_t param = METOZ_PRESS;
  auto request = [&](const std::vector<std::string> &files) {
    std::vector<const char *> names;
    for (const std::string &f : files) names.push_back(f.c_str());
    metoz_output out{value.data(), diff.data(), flag.data()};
    metoz_request r{};
    r.params = &param;
    r.nparams = 1;
    r.year = 2024;
    r.day = 75;
    r.msec = 3 * 3600 * 1000;
    r.files = names.data();
    r.nfiles = names.size();
    r.lat = lat.data();
    r.lon = lon.data();
    r.npix = kPixels;
    const auto t0 = clock::now();
    if (metoz_sample(ctx, &r, &out) != METOZ_OK) {
      std::fprintf(stderr, "metoz_formats_bench: %s\n", metoz_context_message(ctx));
      std::exit(1);
    }
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / kPixels;
  };
  request(h.hdf4);  // the reads
  request(h.netcdf);
  std::vector<double> hdf4_ns, netcdf_ns, ratios;
  for (int r = 0; r < rounds * 10; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) {
      a = request(h.hdf4);
      b = request(h.netcdf);
    } else {
      b = request(h.netcdf);
      a = request(h.hdf4);
    }
    hdf4_ns.push_back(a);
    netcdf_ns.push_back(b);
    ratios.push_back(b / a);
  }
  metoz_context_free(ctx);
  std::printf(
      "== hot requests, 1354 pixels of press, resident grids of 721 x 1441 (%d rounds) ==\n",
      rounds * 10);
  std::printf("  HDF4 analyses %.2f ns per pixel; CF netCDF steps %.2f ns per pixel\n",
              median(hdf4_ns), median(netcdf_ns));
  std::printf("  netCDF / HDF4: median ratio %.3f (ratio of medians %.3f)\n", median(ratios),
              median(netcdf_ns) / median(hdf4_ns));
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 101;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0 && std::atoi(argv[i] + 9) > 0) {
      rounds = std::atoi(argv[i] + 9);
    } else {
      std::fprintf(stderr, "usage: metoz_formats_bench [--rounds=N]\n");
      return 2;
    }
  }
  fixture::TempDir tmp;
  const std::string classic = tmp.path("era5_classic.nc"), nc4 = tmp.path("era5_netcdf4.nc");
  fixture::write_cf(classic, era5(false));
  fixture::write_cf(nc4, era5(true));
  std::printf("== cold read of one 0.25-degree packed step (721 x 1440 int16) ==\n");
  run(classic, rounds, "netCDF classic");
  run(nc4, rounds, "netCDF-4, deflated");
  run_hot(write_hot_files(tmp), rounds);
  return 0;
}
