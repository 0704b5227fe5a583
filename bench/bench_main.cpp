// Per-request benchmarks of the library.
//
//   hot/nrt/<parm>, hot/clim/<parm>   get_ancillary on resident grids: one scan
//       line of 1354 pixels, repeated (after a warm-up request that reads).
//   bound/nrt/<parm>, bound/clim/<parm>   the floor for the same values from
//       the same grids: direct index, bilinear, time blend, nothing else.
//   exact/nrt/<parm>, exact/clim/<parm>   the floor with the arithmetic of
//       bit-identical results (coefficient form with its divisions, time blend
//       in double precision).
//   cold/read_NRT/press, cold/bare_hdf4/press   one near-real-time read of a
//       field and its QC array (721 x 1441) through the library, and through
//       the bare HDF4 calls.
//
// Own options (before the Google Benchmark ones):
//   --scene-dir=DIR   use (or write) the scene's files in DIR instead of a
//                     temporary folder
//   --peer-data=DIR   write the press grids, the scan lines and our values to
//                     DIR for bench/peers.py
//   --prior-lib=PATH  the library before the eight-lane path (libmetoz.so.0 of
//                     an earlier commit), timed in turn with this one
//                     (scripts/bench.sh builds it)
// After the run a summary table is printed: ns per pixel hot, bound and exact,
// the ratio hot/bound per parameter (also measured with the two taken in
// turn), and the cold read ratio (likewise); then the table of the ways in
// turn: this library on each path of its pixel loop, the prior library and
// the floors, each answering the same request once a round.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bare_hdf4.hpp"
#include "bound.hpp"
#include "metoz.h"
#include "numerics/lanes.hpp"
#include "scene.hpp"
#include "temp_dir.hpp"

namespace {

using bench::kPixels;

constexpr int kColdPairs = 101;
constexpr int kTurnRounds = 501;
constexpr size_t kUnit = static_cast<size_t>(bench::kMetLat) * bench::kMetLon;

// The grids of one parameter as the library reads them, in the benchmark's
// own buffers, for the floor.
struct Grids {
  int32_t dims[2] = {0, 0};
  std::vector<float> lat = std::vector<float>(bench::kMetLat);
  std::vector<float> lon = std::vector<float>(bench::kMetLon);
  std::vector<float> f1 = std::vector<float>(kUnit);  // int16 values for ozone use half of it
  std::vector<float> f2 = std::vector<float>(kUnit);
  std::vector<unsigned char> qc1 = std::vector<unsigned char>(kUnit);
  std::vector<unsigned char> qc2 = std::vector<unsigned char>(kUnit);
  double dt1[2] = {0, 0}, dt2[2] = {0, 0};
  int32_t toms_flag = -1;
  bench::RegularGrid grid{};
};

struct Context {
  bench::Scene scene;
  std::vector<float> lat = std::vector<float>(kPixels), lon = std::vector<float>(kPixels);
  int32_t msec = 0;
  std::unique_ptr<Grids> nrt[bench::kParms];
  std::unique_ptr<Grids> clim[bench::kParms];
  // Library values of the hot line, by parameter (near-real-time).
  std::vector<float> value[bench::kParms];
  // The library before this issue (--prior-lib), or null.
  bench::GetAncillary prior = nullptr;
  std::string prior_name;
};

Context *ctx = nullptr;

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "metoz_bench: %s\n  ERR_MSG: %s\n", what.c_str(), ERR_MSG);
  std::exit(1);
}

void load_nrt(int parm, Grids &g) {
  const bench::Scene &s = ctx->scene;
  const std::string *files = parm == METOZ_OZONE ? s.ozone : s.met;
  char file1[255] = {}, file2[255] = {};
  if (set_files(static_cast<int16_t>(parm), bench::kYear, bench::kDay, bench::kDay, ctx->msec,
                files[0].c_str(), files[1].c_str(), files[2].c_str(), file1, file2, g.dt1, g.dt2,
                &g.toms_flag) != 0)
    die("set_files failed");
  if (read_NRT(file1, file2, s.correction.c_str(), static_cast<int16_t>(parm), 3, g.dims,
               g.lat.data(), g.lon.data(), g.f1.data(), g.f2.data(), g.qc1.data(),
               g.qc2.data()) != 0)
    die("read_NRT failed");
  g.grid = bench::regular_grid(g.lat.data(), g.dims[0], g.lon.data(), g.dims[1]);
}

void load_clim(int parm, Grids &g) {
  if (read_climatology(ctx->scene.climatology.c_str(), static_cast<int16_t>(parm), 3, g.dims,
                       g.lat.data(), g.lon.data(), g.f1.data()) != 0)
    die("read_climatology failed");
  g.grid = bench::regular_grid(g.lat.data(), g.dims[0], g.lon.data(), g.dims[1]);
}

// The floor (exact = false) or the floor with the library's arithmetic.
void run_bound(int parm, bool clim, float *out, float *diff, bool exact = false) {
  const Grids &g = clim ? *ctx->clim[parm] : *ctx->nrt[parm];
  const float *lat = ctx->lat.data(), *lon = ctx->lon.data();
  const auto *i1 = reinterpret_cast<const int16_t *>(g.f1.data());
  const auto *i2 = reinterpret_cast<const int16_t *>(g.f2.data());
  const bool oz = parm == METOZ_OZONE;
  if (clim) {
    if (exact) {
      oz ? bench::exact_space(g.grid, i1, kPixels, lat, lon, out)
         : bench::exact_space(g.grid, g.f1.data(), kPixels, lat, lon, out);
    } else {
      oz ? bench::bound_space(g.grid, i1, kPixels, lat, lon, out)
         : bench::bound_space(g.grid, g.f1.data(), kPixels, lat, lon, out);
    }
    return;
  }
  const double a = g.dt1[0], b = g.dt1[1], c = g.dt2[0], d = g.dt2[1];
  if (exact) {
    oz ? bench::exact_space_time(g.grid, i1, i2, kPixels, lat, lon, a, b, c, d, out, diff)
       : bench::exact_space_time(g.grid, g.f1.data(), g.f2.data(), kPixels, lat, lon, a, b, c, d,
                                 out, diff);
  } else {
    oz ? bench::bound_space_time(g.grid, i1, i2, kPixels, lat, lon, a, b, c, d, out, diff)
       : bench::bound_space_time(g.grid, g.f1.data(), g.f2.data(), kPixels, lat, lon, a, b, c, d,
                                 out, diff);
  }
}

// The floor must compute what the library computes: compare the two on the
// hot line wherever the cell is plain (no bad corner, not across an edge).
void check_bound(int parm, bool clim) {
  std::vector<float> v(kPixels), d(kPixels), b(kPixels), bd(kPixels);
  std::vector<int16_t> f(kPixels);
  if (bench::request(ctx->scene, parm, clim, ctx->msec, ctx->lat.data(), ctx->lon.data(), v.data(),
                     d.data(), f.data()) != 0)
    die("request failed");
  run_bound(parm, clim, b.data(), bd.data());
  std::vector<float> e(kPixels), ed(kPixels);
  run_bound(parm, clim, e.data(), ed.data(), true);
  const Grids &g = clim ? *ctx->clim[parm] : *ctx->nrt[parm];
  int compared = 0, flagged = 0, identical = 0;
  double worst = 0.0, scale = 0.0;
  for (int p = 0; p < kPixels; ++p) {
    flagged += f[p] != 0;
    if (!bench::plain_cell(g.grid, clim ? nullptr : g.qc1.data(), clim ? nullptr : g.qc2.data(),
                           ctx->lat[p], ctx->lon[p]))
      continue;
    ++compared;
    identical += std::memcmp(&v[p], &e[p], sizeof(float)) == 0;
    worst = std::max(worst, static_cast<double>(std::fabs(v[p] - b[p])));
    scale = std::max(scale, static_cast<double>(std::fabs(v[p])));
  }
  std::printf(
      "  %-4s %-8s %5d of %d pixels compared, max |library - floor| = %.3g (%.2g of "
      "the largest value), %d the same bits with the exact floor, %d flagged\n",
      clim ? "clim" : "nrt", bench::parm_name(parm), compared, kPixels, worst,
      scale > 0 ? worst / scale : 0.0, identical, flagged);
  if (!clim) ctx->value[parm] = v;
}

void set_pixel_counter(benchmark::State &state) {
  state.counters["time/px"] = benchmark::Counter(
      kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void hot(benchmark::State &state, int parm, bool clim) {
  std::vector<float> v(kPixels), d(kPixels);
  std::vector<int16_t> f(kPixels);
  // Warm-up: makes the grids resident (the climatology and near-real-time
  // paths of a parameter share its grid blocks).
  if (bench::request(ctx->scene, parm, clim, ctx->msec, ctx->lat.data(), ctx->lon.data(), v.data(),
                     d.data(), f.data()) != 0) {
    state.SkipWithError("warm-up request failed");
    return;
  }
  for (auto _ : state) {
    const int32_t rc = bench::request(ctx->scene, parm, clim, ctx->msec, ctx->lat.data(),
                                      ctx->lon.data(), v.data(), d.data(), f.data());
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  set_pixel_counter(state);
}

void bound(benchmark::State &state, int parm, bool clim, bool exact) {
  std::vector<float> v(kPixels), d(kPixels);
  for (auto _ : state) {
    run_bound(parm, clim, v.data(), d.data(), exact);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  set_pixel_counter(state);
}

void cold_library(benchmark::State &state) {
  Grids g;
  const bench::Scene &s = ctx->scene;
  for (auto _ : state) {
    if (read_NRT(s.met[0].c_str(), s.met[1].c_str(), "", METOZ_PRESS, 1, g.dims, g.lat.data(),
                 g.lon.data(), g.f1.data(), g.f2.data(), g.qc1.data(), g.qc2.data()) != 0) {
      state.SkipWithError("read_NRT failed");
      return;
    }
    benchmark::ClobberMemory();
  }
}

void cold_bare(benchmark::State &state) {
  Grids g;
  for (auto _ : state) {
    if (bench::bare_hdf4_read(ctx->scene.met[0].c_str(), "press", "press_QC", bench::kMetLat,
                              bench::kMetLon, g.f1.data(), g.qc1.data()) != 0) {
      state.SkipWithError("bare HDF4 read failed");
      return;
    }
    benchmark::ClobberMemory();
  }
}

// The two cold reads taken in turn, `pairs` times, so that a change of the
// machine's load falls on both alike.  Medians in ns.
struct Interleaved {
  double library = NAN, bare = NAN;
};

Interleaved cold_interleaved(int pairs) {
  Grids g;
  const bench::Scene &s = ctx->scene;
  std::vector<double> lib, bare;
  using Clock = std::chrono::steady_clock;
  for (int k = 0; k < pairs; ++k) {
    Clock::time_point t0 = Clock::now();
    if (read_NRT(s.met[0].c_str(), s.met[1].c_str(), "", METOZ_PRESS, 1, g.dims, g.lat.data(),
                 g.lon.data(), g.f1.data(), g.f2.data(), g.qc1.data(), g.qc2.data()) != 0)
      die("read_NRT failed");
    lib.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    t0 = Clock::now();
    if (bench::bare_hdf4_read(s.met[0].c_str(), "press", "press_QC", bench::kMetLat, bench::kMetLon,
                              g.f1.data(), g.qc1.data()) != 0)
      die("bare HDF4 read failed");
    bare.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(lib), median(bare)};
}

// The library before this issue, loaded in a link-map namespace of its own,
// so that neither its symbols nor those of the libraries it uses (HDF4,
// netCDF) mix with ours: it reads and keeps its own grids.
bench::GetAncillary load_prior(const std::string &path) {
  void *handle = dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) die("cannot load " + path + ": " + dlerror());
  void *entry = dlsym(handle, "get_ancillary");
  if (entry == nullptr) die("no get_ancillary in " + path);
  return reinterpret_cast<bench::GetAncillary>(entry);
}

// The ways of answering one request that are timed in turn: the library on
// each path of its pixel loop, the library before this issue, and the two
// floors.
enum Way { kAvx2, kSse2, kScalar, kPrior, kExact, kBound, kWays };
const char *const kWayNames[kWays] = {"avx2", "sse2", "scalar", "prior", "exact", "bound"};
const metoz::interp::PixelPath kWayPaths[3] = {metoz::interp::PixelPath::avx2,
                                               metoz::interp::PixelPath::sse2,
                                               metoz::interp::PixelPath::scalar};

struct InTurn {
  double ns[kWays];     // median per request; NaN when the way is not available
  int prior_same = -1;  // pixels whose value, difference and flag the prior library matched
};

// Every way answers the request once per round, one after the other, for
// `rounds` rounds: a change of the machine's load falls on all alike, and
// the ratio of two medians is the ratio the targets are judged on.
InTurn ways_in_turn(int parm, bool clim, int rounds) {
  std::vector<float> v(kPixels), d(kPixels), b(kPixels), bd(kPixels);
  std::vector<float> pv(kPixels), pd(kPixels);
  std::vector<int16_t> f(kPixels), pf(kPixels);
  std::vector<double> t[kWays];
  using Clock = std::chrono::steady_clock;
  auto ask = [&](bench::GetAncillary entry, float *value, float *diff, int16_t *flag) {
    if (bench::request_through(entry, ctx->scene, parm, clim, ctx->msec, ctx->lat.data(),
                               ctx->lon.data(), value, diff, flag) != 0)
      die("request failed");
  };
  for (int k = -1; k < rounds; ++k) {  // round -1 is the warm-up
    for (int w = 0; w < kWays; ++w) {
      if (w < 3 && !metoz::interp::force_pixel_path(kWayPaths[w])) continue;
      if (w == kPrior && ctx->prior == nullptr) continue;
      const Clock::time_point t0 = Clock::now();
      if (w < 3) {
        ask(get_ancillary, v.data(), d.data(), f.data());
      } else if (w == kPrior) {
        ask(ctx->prior, pv.data(), pd.data(), pf.data());
      } else {
        run_bound(parm, clim, b.data(), bd.data(), w == kExact);
        benchmark::DoNotOptimize(b.data());
      }
      const Clock::time_point t1 = Clock::now();
      if (k >= 0) t[w].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
  }
  metoz::interp::force_pixel_path(metoz::interp::PixelPath::automatic);
  InTurn r;
  for (int w = 0; w < kWays; ++w) {
    std::sort(t[w].begin(), t[w].end());
    r.ns[w] = t[w].empty() ? NAN : t[w][t[w].size() / 2];
  }
  if (ctx->prior != nullptr) {
    ask(get_ancillary, v.data(), d.data(), f.data());
    r.prior_same = 0;
    for (int p = 0; p < kPixels; ++p)
      r.prior_same += std::memcmp(&v[p], &pv[p], sizeof(float)) == 0 &&
                      std::memcmp(&d[p], &pd[p], sizeof(float)) == 0 && f[p] == pf[p];
  }
  return r;
}

// Keeps, per benchmark, the time of one iteration in ns: the median when
// repetitions give aggregates, else the run itself.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}
  std::map<std::string, double> ns;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      if (!median && medians_.count(name)) continue;
      const bool real = name.rfind("cold/", 0) == 0;
      const double t = real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      ns[name] = t * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (median) medians_.insert({name, true});
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, bool> medians_;
};

void print_summary(const Collector &c, const Interleaved &cold) {
  auto get = [&](const std::string &k) {
    auto it = c.ns.find(k);
    return it == c.ns.end() ? NAN : it->second;
  };
  // First the measurements in turn (their warm-ups may read and print), then the tables.
  InTurn turn[2][bench::kParms];
  for (int k = 0; k < 2; ++k)
    for (int p = 0; p < bench::kParms; ++p) turn[k][p] = ways_in_turn(p, k == 1, kTurnRounds);
  std::printf("\n== summary: ns per pixel, %d pixels a request ==\n", kPixels);
  std::printf("%-5s %-8s %10s %10s %10s %10s %10s\n", "path", "param", "hot", "bound", "exact",
              "hot/bound", "in turn");
  double worst = 0;
  for (int k = 0; k < 2; ++k) {
    const char *path = k == 1 ? "clim" : "nrt";
    for (int p = 0; p < bench::kParms; ++p) {
      const std::string n = std::string(path) + "/" + bench::parm_name(p);
      const double h = get("hot/" + n) / kPixels, b = get("bound/" + n) / kPixels;
      const double e = get("exact/" + n) / kPixels;
      const double in_turn = turn[k][p].ns[kAvx2] / turn[k][p].ns[kBound];
      worst = std::max(worst, in_turn);
      std::printf("%-5s %-8s %10.2f %10.2f %10.2f %10.2f %10.2f\n", path, bench::parm_name(p), h, b,
                  e, h / b, in_turn);
    }
  }
  std::printf(
      "(exact: the floor with the arithmetic of bit-identical results; in turn: hot/bound "
      "as the ratio of the medians of %d requests and %d floors taken one after the "
      "other)\n",
      kTurnRounds, kTurnRounds);
  std::printf("largest hot/bound in turn: %.2f (target 2)\n", worst);

  std::printf(
      "\n== the ways in turn: ns per pixel, medians of %d rounds, each way once a round ==\n",
      kTurnRounds);
  std::printf("%-5s %-8s", "path", "param");
  for (const char *name : kWayNames) std::printf(" %8s", name);
  std::printf(" %11s %11s %10s\n", "avx2/exact", "avx2/prior", "prior same");
  double worst_exact = 0, worst_prior = 0;
  for (int k = 0; k < 2; ++k) {
    for (int p = 0; p < bench::kParms; ++p) {
      const InTurn &r = turn[k][p];
      std::printf("%-5s %-8s", k == 1 ? "clim" : "nrt", bench::parm_name(p));
      for (double ns : r.ns) std::printf(" %8.2f", ns / kPixels);
      const double to_exact = r.ns[kAvx2] / r.ns[kExact], to_prior = r.ns[kAvx2] / r.ns[kPrior];
      worst_exact = std::max(worst_exact, to_exact);
      if (r.prior_same >= 0) worst_prior = std::max(worst_prior, to_prior);
      std::printf(" %11.3f %11.3f %10d\n", to_exact, to_prior, r.prior_same);
    }
  }
  std::printf(
      "(avx2, sse2, scalar: this library with its pixel loop forced onto that path; prior: "
      "%s; exact, bound: the floors; prior same: pixels of %d with the same value, "
      "difference and flag bits as this library, -1 without a prior library)\n",
      ctx->prior_name.empty() ? "not given (--prior-lib)" : ctx->prior_name.c_str(), kPixels);
  std::printf("largest avx2/exact: %.3f (target 0.95); largest avx2/prior: %.3f (target 0.55)\n",
              worst_exact, worst_prior);
  const double lib = get("cold/read_NRT/press"), bare = get("cold/bare_hdf4/press");
  std::printf(
      "cold read of press + press_QC (721 x 1441), benchmarks above: read_NRT %.3f ms, "
      "bare HDF4 %.3f ms, ratio %.3f\n",
      lib / 1e6, bare / 1e6, lib / bare);
  std::printf(
      "cold read, %d reads of each taken in turn (medians): read_NRT %.3f ms, bare HDF4 "
      "%.3f ms, ratio %.3f (target 1.15)\n",
      kColdPairs, cold.library / 1e6, cold.bare / 1e6, cold.library / cold.bare);
}

template <typename T>
void write_raw(const std::string &path, const T *data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(n * sizeof(T)));
  if (!out) die("cannot write " + path);
}

// Grids, points and our values of the press case for bench/peers.py.
void write_peer_data(const std::string &dir) {
  std::filesystem::create_directories(dir);
  const int parm = METOZ_PRESS;
  const Grids &g = *ctx->nrt[parm];
  const size_t n = static_cast<size_t>(g.dims[0]) * g.dims[1];
  write_raw(dir + "/field1.f32", g.f1.data(), n);
  write_raw(dir + "/field2.f32", g.f2.data(), n);
  write_raw(dir + "/lat.f32", g.lat.data(), static_cast<size_t>(g.dims[0]));
  write_raw(dir + "/lon.f32", g.lon.data(), static_cast<size_t>(g.dims[1]));
  write_raw(dir + "/line_lat.f32", ctx->lat.data(), kPixels);
  write_raw(dir + "/line_lon.f32", ctx->lon.data(), kPixels);
  write_raw(dir + "/line_value.f32", ctx->value[parm].data(), kPixels);
  std::vector<unsigned char> plain(kPixels);
  for (int p = 0; p < kPixels; ++p)
    plain[p] = bench::plain_cell(g.grid, g.qc1.data(), g.qc2.data(), ctx->lat[p], ctx->lon[p]);
  write_raw(dir + "/line_plain.u8", plain.data(), kPixels);
  std::vector<float> glat(static_cast<size_t>(bench::kLines) * kPixels), glon(glat.size());
  for (int l = 0; l < bench::kLines; ++l)
    bench::scan_line(l, glat.data() + static_cast<size_t>(l) * kPixels,
                     glon.data() + static_cast<size_t>(l) * kPixels);
  write_raw(dir + "/granule_lat.f32", glat.data(), glat.size());
  write_raw(dir + "/granule_lon.f32", glon.data(), glon.size());
  auto absolute = [](const std::string &f) { return std::filesystem::absolute(f).string(); };
  std::ofstream meta(dir + "/meta.json");
  meta.precision(17);
  meta << "{\n  \"parameter\": \"press\",\n  \"nlat\": " << g.dims[0]
       << ",\n  \"nlon\": " << g.dims[1] << ",\n  \"pixels\": " << kPixels
       << ",\n  \"lines\": " << bench::kLines << ",\n  \"t1\": " << g.dt1[0]
       << ",\n  \"t2\": " << g.dt2[0] << ",\n  \"year\": " << bench::kYear
       << ",\n  \"day\": " << bench::kDay << ",\n  \"msec\": " << ctx->msec
       << ",\n  \"parm_flag\": " << parm << ",\n  \"files\": [\"" << absolute(ctx->scene.met[0])
       << "\", \"" << absolute(ctx->scene.met[1]) << "\", \"" << absolute(ctx->scene.met[2])
       << "\"]"
       << ",\n  \"hot_benchmark\": \"hot/nrt/press\""
       << ",\n  \"bound_benchmark\": \"bound/nrt/press\"\n}\n";
  if (!meta) die("cannot write meta.json");
  std::printf("peer data written to %s\n", dir.c_str());
}

void describe_line() {
  float lat_min = 90, lat_max = -90, lon_min = 180, lon_max = -180;
  int jumps = 0;
  for (int p = 0; p < kPixels; ++p) {
    lat_min = std::min(lat_min, ctx->lat[p]);
    lat_max = std::max(lat_max, ctx->lat[p]);
    lon_min = std::min(lon_min, ctx->lon[p]);
    lon_max = std::max(lon_max, ctx->lon[p]);
    if (p > 0 && std::fabs(ctx->lon[p] - ctx->lon[p - 1]) > 180.0f) ++jumps;
  }
  std::printf(
      "scan line %d: latitude %.2f .. %.2f, longitude %.2f .. %.2f, %d dateline "
      "crossing(s)\n",
      bench::hot_line(), lat_min, lat_max, lon_min, lon_max, jumps);
}

}  // namespace

int main(int argc, char **argv) {
  std::string scene_dir, peer_dir, prior_lib;
  bool no_color = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--benchmark_color=false") no_color = true;
    if (a.rfind("--scene-dir=", 0) == 0) {
      scene_dir = a.substr(12);
    } else if (a.rfind("--peer-data=", 0) == 0) {
      peer_dir = a.substr(12);
    } else if (a.rfind("--prior-lib=", 0) == 0) {
      prior_lib = a.substr(12);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::unique_ptr<fixture::TempDir> tmp;
  if (scene_dir.empty()) {
    tmp = std::make_unique<fixture::TempDir>();
    scene_dir = tmp->dir;
  }
  std::filesystem::create_directories(scene_dir);
  if (!bench::scene_present(scene_dir)) {
    std::printf("writing the scene to %s ...\n", scene_dir.c_str());
    bench::write_scene(scene_dir);
  }

  Context context;
  ctx = &context;
  ctx->scene = bench::scene_in(scene_dir);
  if (!prior_lib.empty()) {
    ctx->prior = load_prior(prior_lib);
    ctx->prior_name = prior_lib;
  }
  bench::scan_line(bench::hot_line(), ctx->lat.data(), ctx->lon.data());
  ctx->msec = bench::line_msec(bench::hot_line());
  describe_line();
  for (int p = 0; p < bench::kParms; ++p) {
    ctx->nrt[p] = std::make_unique<Grids>();
    load_nrt(p, *ctx->nrt[p]);
    ctx->clim[p] = std::make_unique<Grids>();
    load_clim(p, *ctx->clim[p]);
  }
  std::printf("floor check on the scan line:\n");
  for (int p = 0; p < bench::kParms; ++p) {
    check_bound(p, false);
    check_bound(p, true);
  }
  if (!peer_dir.empty()) write_peer_data(peer_dir);

  for (const bool clim : {false, true}) {
    for (int p = 0; p < bench::kParms; ++p) {
      const std::string n = std::string(clim ? "clim/" : "nrt/") + bench::parm_name(p);
      benchmark::RegisterBenchmark(("hot/" + n).c_str(), hot, p, clim)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("bound/" + n).c_str(), bound, p, clim, false)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("exact/" + n).c_str(), bound, p, clim, true)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("cold/read_NRT/press", cold_library)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("cold/bare_hdf4/press", cold_bare)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  // Colours only on a terminal, and never with --benchmark_color=false.
  Collector collector(isatty(STDOUT_FILENO) && !no_color);
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  const Interleaved cold = cold_interleaved(kColdPairs);
  print_summary(collector, cold);
  return 0;
}
