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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bare_netcdf.hpp"
#include "cf_writer.hpp"
#include "formats/formats.hpp"
#include "metoz.h"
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
  return 0;
}
