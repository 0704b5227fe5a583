// Benchmarks of the context interface, each figure measured side by side
// with the one it is compared to, in interleaved rounds of one run.
//
//   threads  one granule (2030 scan lines x 1354 pixels, six parameters:
//            the five meteorological ones in one request on the 0.25 degree
//            analyses, ozone in another on the daily maps with their
//            correction), each scan line at its own instant, on resident
//            grids, with contexts of every thread count up to the machine's
//            (or those of --threads=), beside two loops of the machine on
//            as many threads in the same child: one of square roots
//            (compute) and one of random gathers from a table larger than
//            the caches (what interpolation's corner loads meet).  Each run
//            is a child process of its own, so that its peak resident memory
//            is its own (wait4).  Targets: at 8 threads at least 0.9 of the
//            gathers' speedup, at 15 at least 0.8; peak memory at 8 threads
//            at most 1.3x the one-thread run.  The scan lines' times go as
//            one offset per line (line_offset), or per pixel with
//            --offsets=pixel.
//   params   the six parameters of the all-parameter analyses over the same
//            granule, one thread, in one request against six requests of
//            one parameter each.  Target: at most 0.6x the time.
//
//   metoz_context_bench [--scene-dir=DIR] [--rounds=N] [--only=threads|params]
//                       [--threads=1,2,...] [--offsets=line|pixel]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "metoz_context.h"
#include "scene.hpp"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Offsets per pixel (time_offset) rather than per line (line_offset).
bool g_pixel_offsets = false;

// The granule's pixels and each pixel's offset from the first line's instant.
struct Granule {
  std::vector<float> lat, lon;
  std::vector<double> offset;       // by pixel
  std::vector<double> line_offset;  // by scan line
  int32_t msec0 = 0;
  std::size_t size() const { return lat.size(); }
};

Granule make_granule() {
  Granule g;
  const std::size_t n = static_cast<std::size_t>(bench::kLines) * bench::kPixels;
  g.lat.resize(n);
  g.lon.resize(n);
  g.offset.resize(n);
  g.line_offset.resize(static_cast<std::size_t>(bench::kLines));
  g.msec0 = bench::line_msec(0);
  for (int line = 0; line < bench::kLines; ++line) {
    const std::size_t at = static_cast<std::size_t>(line) * bench::kPixels;
    bench::scan_line(line, &g.lat[at], &g.lon[at]);
    const double seconds = (bench::line_msec(line) - g.msec0) / 1000.0;
    std::fill_n(&g.offset[at], bench::kPixels, seconds);
    g.line_offset[static_cast<std::size_t>(line)] = seconds;
  }
  return g;
}

struct Outputs {
  std::vector<std::vector<float>> value, diff;
  std::vector<std::vector<int16_t>> flag;
  std::vector<metoz_output> out;
  Outputs(std::size_t nparams, std::size_t npix)
      : value(nparams, std::vector<float>(npix)),
        diff(value),
        flag(nparams, std::vector<int16_t>(npix)) {
    for (std::size_t j = 0; j < nparams; ++j)
      out.push_back({value[j].data(), diff[j].data(), flag[j].data()});
  }
};

[[noreturn]] void die(metoz_context *ctx, const char *what) {
  std::fprintf(stderr, "metoz_context_bench: %s: %s\n", what, metoz_context_message(ctx));
  std::_Exit(1);
}

// One request over the granule (npix 0: only the grids are read).
void sample(metoz_context *ctx, const Granule &g, const std::vector<int32_t> &params,
            const std::vector<const char *> &files, const char *correction, bool no_pixels,
            metoz_output *out) {
  metoz_request r{};
  r.params = params.data();
  r.nparams = params.size();
  r.year = bench::kYear;
  r.day = bench::kDay;
  r.msec = g.msec0;
  if (g_pixel_offsets) {
    r.time_offset = g.offset.data();
  } else {
    r.line_offset = g.line_offset.data();
    r.pixels_per_line = static_cast<std::size_t>(bench::kPixels);
  }
  r.files = files.data();
  r.nfiles = files.size();
  r.correction = correction;
  r.lat = g.lat.data();
  r.lon = g.lon.data();
  r.npix = no_pixels ? 0 : g.size();
  if (metoz_sample(ctx, &r, out) != METOZ_OK) die(ctx, "request failed");
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct ChildResult {
  double seconds = 0.0, cold = 0.0, reference = 0.0, gather = 0.0;
  double peak_mib = 0.0;
};

// What the machine gives the same threads at the same time: a loop of square
// roots, split evenly, that touches no memory.  Its speedup is the ceiling
// of any program's on the machine as it is loaded then.
double reference_seconds(unsigned threads) {
  constexpr long kSteps = 100000000;
  std::vector<double> sums(threads * 8);
  const Clock::time_point t0 = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned k = 0; k < threads; ++k) {
      workers.emplace_back([&, k] {
        double sum = 0.0;
        for (long i = kSteps / threads * k; i < kSteps / threads * (k + 1); ++i)
          sum += std::sqrt(static_cast<double>(i));
        sums[k * 8] = sum;
      });
    }
  }
  return seconds_since(t0);
}

// The machine's random gathers on the same threads: loads at random places
// of a table of 64 MiB (larger than the caches, as the grids of a granule's
// parameters are), a fixed count split evenly.  Its speedup is what loads
// that miss the caches allow on the machine as it is loaded then.
double gather_seconds(unsigned threads) {
  constexpr std::size_t kTable = std::size_t{1} << 24;  // floats
  constexpr long kLoads = 200000000;
  static const std::vector<float> table = [] {
    std::vector<float> t(kTable);
    for (std::size_t i = 0; i < kTable; ++i) t[i] = static_cast<float>(i & 1023);
    return t;
  }();
  std::vector<float> sums(threads * 16);
  const Clock::time_point t0 = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned k = 0; k < threads; ++k) {
      workers.emplace_back([&, k] {
        // Eight independent chains of loads, as eight lanes gather at once.
        std::uint64_t x[8];
        for (unsigned j = 0; j < 8; ++j) x[j] = 0x9E3779B97F4A7C15ull * (k * 8 + j + 1);
        float sum = 0.0f;
        for (long i = 0; i < kLoads / threads / 8; ++i) {
          for (unsigned j = 0; j < 8; ++j) {
            x[j] ^= x[j] << 13;
            x[j] ^= x[j] >> 7;
            x[j] ^= x[j] << 17;
            sum += table[x[j] & (kTable - 1)];
          }
        }
        sums[k * 16] = sum;
      });
    }
  }
  return seconds_since(t0);
}

// Runs fn in a child process; fn's two figures come back through a pipe and
// the child's peak resident memory from wait4.
template <typename Fn>
ChildResult in_child(Fn fn) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::array<double, 4> r = fn();
    const double both[4] = {r[0], r[1], r[2], r[3]};
    if (write(fds[1], both, sizeof both) != static_cast<ssize_t>(sizeof both)) std::_Exit(1);
    std::_Exit(0);
  }
  close(fds[1]);
  double both[4] = {0, 0, 0, 0};
  const bool got = read(fds[0], both, sizeof both) == static_cast<ssize_t>(sizeof both);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "metoz_context_bench: a measuring child failed\n");
    std::exit(1);
  }
  return {both[0], both[1], both[2], both[3], static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run_threads(const bench::Scene &s, const Granule &g, int rounds,
                 const std::vector<unsigned> &counts) {
  const std::vector<int32_t> met = {METOZ_Z_WIND, METOZ_M_WIND, METOZ_PRESS, METOZ_P_WATER,
                                    METOZ_REL_HUM};
  const std::vector<int32_t> ozone = {METOZ_OZONE};
  const std::vector<const char *> met_files = {s.met[0].c_str(), s.met[1].c_str(),
                                               s.met[2].c_str()};
  const std::vector<const char *> map_files = {s.ozone[0].c_str(), s.ozone[1].c_str(),
                                               s.ozone[2].c_str()};
  std::vector<std::vector<ChildResult>> results(counts.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < counts.size(); ++k) {
      // Each round starts at another count, so that no count always meets
      // the same moment of the machine's load.
      const std::size_t at = (k + static_cast<std::size_t>(r)) % counts.size();
      const unsigned threads = counts[at];
      results[at].push_back(in_child([&] {
        metoz_options o;
        metoz_options_init(&o);
        o.threads = threads;
        metoz_context *ctx = metoz_context_new(&o);
        Outputs out(6, g.size());
        const Clock::time_point c0 = Clock::now();
        sample(ctx, g, met, met_files, nullptr, true, out.out.data());
        sample(ctx, g, ozone, map_files, s.correction.c_str(), true, out.out.data() + 5);
        const double cold = seconds_since(c0);
        // The least of three hot granules: a moment of the machine's load
        // spent elsewhere is not the library's.
        double warm = 1e30;
        for (int rep = 0; rep < 3; ++rep) {
          const Clock::time_point t0 = Clock::now();
          sample(ctx, g, met, met_files, nullptr, false, out.out.data());
          sample(ctx, g, ozone, map_files, s.correction.c_str(), false, out.out.data() + 5);
          warm = std::min(warm, seconds_since(t0));
        }
        // The context's threads are still there, idle, as in a program
        // that goes on.
        const double compute = reference_seconds(threads), gather = gather_seconds(threads);
        metoz_context_free(ctx);
        return std::array<double, 4>{warm, cold, compute, gather};
      }));
    }
  }
  const double values = static_cast<double>(g.size()) * 6;
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 1) load[0] = -1;
  std::printf(
      "\n== threads: one granule, %zu pixels x 6 parameters, resident grids, offsets per %s, "
      "%d rounds, load average %.1f at the end ==\n",
      g.size(), g_pixel_offsets ? "pixel" : "line", rounds, load[0]);
  std::printf("%8s %10s %12s %9s %10s %9s %10s %9s %9s %9s\n", "threads", "seconds", "ns/value",
              "speedup", "peak MiB", "memory", "first read", "compute", "gathers", "of gath.");
  double t1 = 0, m1 = 0, r1 = 0, q1 = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    std::vector<double> secs, peaks, colds, refs, gathers;
    for (const ChildResult &c : results[k]) {
      secs.push_back(c.seconds);
      peaks.push_back(c.peak_mib);
      colds.push_back(c.cold);
      refs.push_back(c.reference);
      gathers.push_back(c.gather);
    }
    const double t = median(secs), peak = *std::max_element(peaks.begin(), peaks.end());
    const double ref = median(refs), gather = median(gathers);
    if (k == 0) {
      t1 = t;
      m1 = peak;
      r1 = ref;
      q1 = gather;
    }
    std::printf("%8u %10.3f %12.2f %8.2fx %10.1f %8.2fx %9.3fs %8.2fx %8.2fx %9.2f\n", counts[k], t,
                t / values * 1e9, t1 / t, peak, peak / m1, median(colds), r1 / ref, q1 / gather,
                (t1 / t) / (q1 / gather));
  }
  std::printf(
      "speedups against the first row (its count should be 1); \"compute\" and \"gathers\" are\n"
      "the speedups of the machine's own loops on the same threads in the same children;\n"
      "\"of gath.\" the context's speedup over the gathers'.  Targets: of gath. >= 0.9 at 8\n"
      "threads, >= 0.8 at 15; memory at 8 threads <= 1.3x\n");
}

void run_params(const std::string &dir, const Granule &g, int rounds) {
  bench::write_all_parameter_files(dir);
  const std::array<std::string, 3> all = bench::all_parameter_files(dir);
  const std::vector<const char *> files = {all[0].c_str(), all[1].c_str(), all[2].c_str()};
  const std::vector<int32_t> six = {0, 1, 2, 3, 4, 5};
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  metoz_context *ctx = metoz_context_new(&o);
  Outputs out(6, g.size());
  sample(ctx, g, six, files, nullptr, true, out.out.data());
  std::vector<double> one_call, six_calls;
  for (int r = 0; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool together = (turn + r) % 2 == 0;
      const Clock::time_point t0 = Clock::now();
      if (together) {
        sample(ctx, g, six, files, nullptr, false, out.out.data());
      } else {
        for (std::size_t j = 0; j < six.size(); ++j)
          sample(ctx, g, {six[j]}, files, nullptr, false, out.out.data() + j);
      }
      (together ? one_call : six_calls).push_back(seconds_since(t0));
    }
  }
  metoz_context_free(ctx);
  const double a = median(one_call), b = median(six_calls);
  std::printf(
      "\n== params: six parameters of the same analyses, %zu pixels, one thread, %d rounds ==\n",
      g.size(), rounds);
  std::printf("one request of six parameters: %.3f s\nsix requests of one parameter:  %.3f s\n", a,
              b);
  std::printf("ratio: %.2f (target <= 0.6)\n", a / b);
}

}  // namespace

int main(int argc, char **argv) {
  std::string scene_dir, only;
  std::vector<unsigned> counts;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--scene-dir=", 0) == 0) {
      scene_dir = a.substr(12);
    } else if (a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else if (a.rfind("--threads=", 0) == 0) {
      for (const char *c = a.c_str() + 10; *c != '\0';) {
        char *after = nullptr;
        const unsigned long v = std::strtoul(c, &after, 10);
        if (after == c || v == 0) break;
        counts.push_back(static_cast<unsigned>(v));
        c = *after == ',' ? after + 1 : after;
      }
    } else if (a == "--offsets=pixel" || a == "--offsets=line") {
      g_pixel_offsets = a == "--offsets=pixel";
    } else if (a.rfind("--only=", 0) == 0) {
      only = a.substr(7);
    } else {
      std::fprintf(
          stderr,
          "usage: metoz_context_bench [--scene-dir=DIR] [--rounds=N] [--only=threads|params]\n"
          "                           [--threads=1,2,...] [--offsets=line|pixel]\n");
      return 2;
    }
  }
  std::unique_ptr<fixture::TempDir> tmp;
  if (scene_dir.empty()) {
    tmp = std::make_unique<fixture::TempDir>();
    scene_dir = tmp->dir;
  }
  std::filesystem::create_directories(scene_dir);
  if (!bench::scene_present(scene_dir)) bench::write_scene(scene_dir);
  const bench::Scene s = bench::scene_in(scene_dir);
  const Granule g = make_granule();
  std::printf("machine: %u hardware threads\n", std::max(1u, std::thread::hardware_concurrency()));
  if (counts.empty()) {
    for (unsigned k = 1; k <= std::max(1u, std::thread::hardware_concurrency()); ++k)
      counts.push_back(k);
  }
  if (only.empty() || only == "threads") run_threads(s, g, rounds, counts);
  if (only.empty() || only == "params") run_params(scene_dir, g, rounds);
  return 0;
}
