// One granule, the way a processing program asks for it: for each of the
// 2030 scan lines, one request per parameter (six), 1354 pixels each,
// near-real-time files, starting with nothing resident.  Prints the total
// time, ns per pixel value and the peak resident memory of the process.
//
//   metoz_granule [--scene-dir=DIR]       the granule run
//   metoz_granule --write-scene=DIR       only write the scene's files
//   metoz_granule [--scene-dir=DIR] --repeat=N
//       the first request of each parameter, then N more rounds of the six
//       requests on the following scan lines.  Between the two it tries to
//       open the path in kMarker, which fails and shows up in a trace of
//       openat: under strace every open after that line is an open made by a
//       repeated request.
//
// Without --scene-dir the files are written to a temporary folder by a child
// process, so that writing them does not count in this process's peak
// resident memory.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "metoz.h"
#include "scene.hpp"
#include "temp_dir.hpp"

namespace {

using bench::kPixels;
using Clock = std::chrono::steady_clock;

constexpr const char *kMarker = "/nonexistent/metoz-bench/repeated-requests-begin";

void write_in_child(const std::string &dir) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    try {
      bench::write_scene(dir);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "metoz_granule: writing the scene failed: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "metoz_granule: writing the scene failed\n");
    std::exit(1);
  }
}

struct Line {
  std::vector<float> lat = std::vector<float>(kPixels), lon = std::vector<float>(kPixels);
  std::vector<float> value = std::vector<float>(kPixels), diff = std::vector<float>(kPixels);
  std::vector<int16_t> flag = std::vector<int16_t>(kPixels);
};

bool request_line(const bench::Scene &s, int line, int parm, Line &l) {
  if (bench::request(s, parm, false, bench::line_msec(line), l.lat.data(), l.lon.data(),
                     l.value.data(), l.diff.data(), l.flag.data()) == 0)
    return true;
  std::fprintf(stderr, "metoz_granule: request failed (line %d, %s): %s\n", line,
               bench::parm_name(parm), ERR_MSG);
  return false;
}

int run_granule(const bench::Scene &s) {
  Line l;
  const double rss_before = bench::peak_rss_mib();
  double seconds = 0.0, first_line = 0.0, rss_first = 0.0;
  long flagged = 0;
  for (int line = 0; line < bench::kLines; ++line) {
    // The caller's geolocation of this line; not part of the timed work.
    bench::scan_line(line, l.lat.data(), l.lon.data());
    for (int parm = 0; parm < bench::kParms; ++parm) {
      const Clock::time_point t0 = Clock::now();
      if (!request_line(s, line, parm, l)) return 1;
      seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      for (int p = 0; p < kPixels; ++p) flagged += l.flag[p] != 0;
    }
    if (line == 0) {
      first_line = seconds;
      rss_first = bench::rss_now_mib();
    }
  }
  const double values = static_cast<double>(bench::kLines) * kPixels * bench::kParms;
  std::printf("\n== granule: %d lines x %d pixels x %d parameters = %.0f pixel values ==\n",
              bench::kLines, kPixels, bench::kParms, values);
  std::printf("first line (6 requests that read their grids): %.1f ms\n", first_line * 1e3);
  std::printf("total: %.3f s, %.2f ns per pixel value (%.2f ns without the first line)\n", seconds,
              seconds / values * 1e9,
              (seconds - first_line) / (values - kPixels * bench::kParms) * 1e9);
  const double peak = bench::peak_rss_mib();
  std::printf("peak resident memory: %.1f MiB = %.1f MB (target 80 MB)\n", peak, peak * 1.048576);
  std::printf(
      "  resident before the first request %.1f MiB, after the first line %.1f MiB, at "
      "the end %.1f MiB\n",
      rss_before, rss_first, bench::rss_now_mib());
  std::printf("flagged pixel values: %ld\n", flagged);
  return 0;
}

int run_repeat(const bench::Scene &s, int rounds) {
  Line l;
  bench::scan_line(0, l.lat.data(), l.lon.data());
  for (int parm = 0; parm < bench::kParms; ++parm) {
    if (!request_line(s, 0, parm, l)) return 1;
  }
  std::fflush(stdout);
  const int fd = open(kMarker, O_RDONLY);  // fails: a mark in the trace
  if (fd >= 0) close(fd);
  for (int r = 1; r <= rounds; ++r) {
    const int line = r % bench::kLines;
    bench::scan_line(line, l.lat.data(), l.lon.data());
    for (int parm = 0; parm < bench::kParms; ++parm) {
      if (!request_line(s, line, parm, l)) return 1;
    }
  }
  std::printf("repeat: 6 first requests, then %d repeated requests\n", rounds * bench::kParms);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string scene_dir, write_dir;
  int repeat = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--scene-dir=", 0) == 0) {
      scene_dir = a.substr(12);
    } else if (a.rfind("--write-scene=", 0) == 0) {
      write_dir = a.substr(14);
    } else if (a.rfind("--repeat=", 0) == 0) {
      repeat = std::atoi(a.c_str() + 9);
    } else {
      std::fprintf(stderr,
                   "usage: metoz_granule [--scene-dir=DIR] [--repeat=N] | --write-scene=DIR\n");
      return 2;
    }
  }
  if (!write_dir.empty()) {
    std::filesystem::create_directories(write_dir);
    bench::write_scene(write_dir);
    std::printf("scene written to %s\n", write_dir.c_str());
    return 0;
  }
  std::unique_ptr<fixture::TempDir> tmp;
  if (scene_dir.empty()) {
    tmp = std::make_unique<fixture::TempDir>();
    scene_dir = tmp->dir;
  }
  std::filesystem::create_directories(scene_dir);
  if (!bench::scene_present(scene_dir)) write_in_child(scene_dir);
  const bench::Scene s = bench::scene_in(scene_dir);
  return repeat >= 0 ? run_repeat(s, repeat) : run_granule(s);
}
