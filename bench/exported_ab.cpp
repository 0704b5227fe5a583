// get_ancillary on resident grids: this build of the library against another
// one (the commit before a change), in interleaved processes.
//
//   metoz_exported_ab --baseline=LIB [--candidate=LIB] [--scene-dir=DIR] [--rounds=N]
//
// Each round runs this program twice more, in turns (the order alternates
// from round to round): once as it is linked (this build's libmetoz.so.0),
// once with LD_PRELOAD naming LIB, another build's libmetoz.so.0 of the same
// soname, which the loader then takes in its place (--candidate preloads
// another build in the place of this one too).  Each such process reads
// the grids (not timed) and then times 8 windows of 50 rounds of the six
// requests of the hot scan line (1354 pixels, near-real-time files), and
// reports the ns per pixel value of its fastest window and the path of the
// library it ran.  Both processes of a round run on the same processor (the
// one this program started on).  The figures are the medians over the rounds;
// the ratio is the median of the rounds' ratios candidate / baseline, each
// taken between two processes that ran one right after the other.
#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "metoz.h"
#include "scene.hpp"

extern char **environ;

namespace {

constexpr int kRepeats = 50;  // rounds of the six requests in a window
constexpr int kWindows = 8;

int measure(const std::string &scene_dir) {
  const bench::Scene s = bench::scene_in(scene_dir);
  std::vector<float> lat(bench::kPixels), lon(bench::kPixels), value(bench::kPixels),
      diff(bench::kPixels);
  std::vector<int16_t> flag(bench::kPixels);
  const int line = bench::hot_line();
  bench::scan_line(line, lat.data(), lon.data());
  const int32_t msec = bench::line_msec(line);
  auto all_six = [&] {
    for (int parm = 0; parm < bench::kParms; ++parm) {
      if (bench::request(s, parm, false, msec, lat.data(), lon.data(), value.data(), diff.data(),
                         flag.data()) != 0)
        return false;
    }
    return true;
  };
  // The first round reads the grids.
  if (!all_six()) {
    std::fprintf(stderr, "metoz_exported_ab: request failed: %s\n", ERR_MSG);
    return 1;
  }
  // The fastest of several windows: the figure least disturbed by the
  // other work of the machine.
  double seconds = 1e30;
  for (int w = 0; w < kWindows; ++w) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kRepeats; ++k) all_six();
    seconds = std::min(
        seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // The get_ancillary that the loader bound: the preloaded library's, or
  // the one linked.
  Dl_info where{};
  dladdr(dlsym(RTLD_DEFAULT, "get_ancillary"), &where);
  std::printf("%.4f %s\n", seconds / (kRepeats * 6.0 * bench::kPixels) * 1e9,
              where.dli_fname != nullptr ? where.dli_fname : "?");
  return 0;
}

struct Run {
  double ns = 0;
  std::string library;
};

// Runs this program in measure mode, with LD_PRELOAD=preload when given.
Run run_child(const char *self, const std::string &scene_dir, const std::string &preload, int cpu) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    if (preload.empty())
      unsetenv("LD_PRELOAD");
    else
      setenv("LD_PRELOAD", preload.c_str(), 1);
    const std::string scene = "--scene-dir=" + scene_dir;
    execl(self, self, "--measure", scene.c_str(), static_cast<char *>(nullptr));
    std::_Exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Run r;
  char path[400] = {};
  // The last line is the figure; the library prints its own lines before it.
  const std::size_t last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
  const std::string figure = last == std::string::npos ? out : out.substr(last + 1);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(figure.c_str(), "%lf %399s", &r.ns, path) != 2) {
    std::fprintf(stderr, "metoz_exported_ab: a measuring process failed: %s\n", out.c_str());
    std::exit(1);
  }
  r.library = path;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  std::string scene_dir, baseline, candidate;
  int rounds = 9;
  bool measure_mode = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--measure") {
      measure_mode = true;
    } else if (a.rfind("--scene-dir=", 0) == 0) {
      scene_dir = a.substr(12);
    } else if (a.rfind("--baseline=", 0) == 0) {
      baseline = a.substr(11);
    } else if (a.rfind("--candidate=", 0) == 0) {
      candidate = std::filesystem::canonical(a.substr(12)).string();
    } else if (a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else {
      std::fprintf(stderr,
                   "usage: metoz_exported_ab --baseline=LIB [--candidate=LIB] [--scene-dir=DIR] "
                   "[--rounds=N]\n");
      return 2;
    }
  }
  if (scene_dir.empty()) {
    std::fprintf(stderr, "metoz_exported_ab: --scene-dir is required\n");
    return 2;
  }
  if (measure_mode) return measure(scene_dir);
  if (baseline.empty() || !std::filesystem::exists(baseline)) {
    std::fprintf(stderr, "metoz_exported_ab: --baseline=LIB names no library\n");
    return 2;
  }
  if (!bench::scene_present(scene_dir)) bench::write_scene(scene_dir);
  baseline = std::filesystem::canonical(baseline).string();
  std::vector<double> base, cand, ratios;
  const int cpu = std::max(0, sched_getcpu());
  std::string base_lib, cand_lib;
  for (int r = 0; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool baseline_turn = (turn + r) % 2 == 0;
      const Run run = run_child(argv[0], scene_dir, baseline_turn ? baseline : candidate, cpu);
      (baseline_turn ? base : cand).push_back(run.ns);
      (baseline_turn ? base_lib : cand_lib) = run.library;
    }
    ratios.push_back(cand.back() / base.back());
  }
  if (base_lib == cand_lib) {
    std::fprintf(stderr, "metoz_exported_ab: both turns ran %s\n", base_lib.c_str());
    return 1;
  }
  const double b = median(base), c = median(cand);
  std::printf(
      "\n== exported get_ancillary on resident grids, hot line, six parameters, %d rounds ==\n",
      rounds);
  std::printf("baseline  %8.3f ns per pixel value  (%s)\n", b, base_lib.c_str());
  std::printf("candidate %8.3f ns per pixel value  (%s)\n", c, cand_lib.c_str());
  std::printf("ratio candidate / baseline: %.3f (target <= 1; the ratio of the medians %.3f)\n",
              median(ratios), c / b);
  return 0;
}
