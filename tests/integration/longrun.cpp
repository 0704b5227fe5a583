// The long-run check: many requests in one process, mixing climatology,
// near-real-time and ozone requests, repeats that read nothing, requests under
// fresh names (new entries in the caches), and failing requests of every kind.
// The memory in use must stay flat once the first requests have filled the
// pool and the caches, and the canary requests must keep their answers.
//
//   longrun [requests] [--no-limits]
//
// Prints the resident set size and the heap in use after the warm-up and at
// the end; fails when a request gives an unexpected result, when the canary
// changes, or when the heap in use (or the resident set) grew by more than
// the limits below after the warm-up.  --no-limits only reports (for runs
// under valgrind, whose own allocator the heap figures do not see).
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "metoz.h"
#include "world.hpp"

// HDF4 and netCDF leave memory behind when they fail to open some damaged
// files (see docs/reliability.md); only leaks of our own code are reported.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libdfalt.so\nleak:libmfhdfalt.so\nleak:libnetcdf.so\nleak:libhdf5\n";
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#  else
constexpr bool kSanitized = false;
#  endif
#else
constexpr bool kSanitized = false;
#endif

// Growth allowed after the warm-up: the allocator may still settle a little
// (a fresh name's cache entry, a larger stdio buffer), a leak per request
// would not fit.
constexpr long kHeapLimitBytes = 64 * 1024;
constexpr long kRssLimitKb = 1024;

long rss_kb() {
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long pages = 0, resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

long heap_bytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

constexpr int16_t kNpix = 16;
float lat[kNpix], lon[kNpix];

struct Result {
  int32_t rc;
  float value[kNpix], diff[kNpix];
  int16_t flag[kNpix];
};

Result ask(const char *f1, const char *f2, const char *f3, const char *cor, int parm, int16_t day,
           int32_t msec) {
  Result r{};
  r.rc = get_ancillary(lat, lon, kNpix, metoz_fuzz::kYear, day, day, msec, f1, f2, f3, cor,
                       static_cast<int16_t>(parm), r.value, r.diff, r.flag);
  return r;
}

int failures = 0;
void expect(bool ok, long request, const char *what) {
  if (ok) return;
  if (++failures <= 20) std::fprintf(stderr, "request %ld: %s (%s)\n", request, what, ERR_MSG);
}

// Damaged files of the kinds that the library refuses itself, and one that
// only HDF4 finds wrong (so the memory of failed opens takes part).
struct Broken {
  std::string truncated, empty_table, without_press, not_netcdf;
};

Broken write_broken(const metoz_fuzz::World &w) {
  Broken b;
  const std::vector<uint8_t> clim = metoz_fuzz::read_bytes(w.clim);
  b.truncated = w.dir + "/truncated.hdf";
  metoz_fuzz::write_bytes(b.truncated, clim.data(), clim.size() / 2);
  b.empty_table = w.dir + "/empty_table.hdf";
  const uint8_t table[] = {0x0E, 0x03, 0x13, 0x01, 0, 0, 0, 0, 0, 0};
  metoz_fuzz::write_bytes(b.empty_table, table, sizeof table);
  b.without_press = w.nrt[0];  // an analysis where a climatology is expected
  b.not_netcdf = w.text;
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  long requests = argc > 1 ? std::atol(argv[1]) : 10000;
  const bool limits = !(argc > 2 && std::strcmp(argv[2], "--no-limits") == 0);
  if (requests < 100) requests = 100;
  metoz_fuzz::silence_stdout();
  for (int p = 0; p < kNpix; ++p) {
    lat[p] = 85.0f - 11.25f * static_cast<float>(p);
    lon[p] = -178.5f + 22.75f * static_cast<float>(p);
  }
  const metoz_fuzz::World &w = metoz_fuzz::world();
  if (const std::string what = metoz_fuzz::check_canary(); !what.empty()) {
    std::fprintf(stderr, "longrun: %s\n", what.c_str());
    return 1;
  }
  const Broken broken = write_broken(w);
  const long warm_up = requests / 10;
  long rss_start = 0, heap_start = 0;

  // Names that change every so often: the same analyses under new names, so
  // that the file-time cache replaces entries and the residency record
  // changes hands.
  std::string fresh[3] = {w.nrt[0], w.nrt[1], w.nrt[2]};
  std::string maps[3];

  for (long i = 0; i < requests; ++i) {
    if (i == warm_up) {
      rss_start = rss_kb();
      heap_start = heap_bytes();
    }
    const int parm = static_cast<int>(i % 6);
    const auto month_day = static_cast<int16_t>(15 + 30 * (i / 6 % 12));  // every month in turn
    switch (i % 16) {
      case 0:
      case 1:  // climatology; the second is a repeat that reads nothing
        expect(ask(w.clim.c_str(), nullptr, nullptr, "", parm, month_day, 0).rc == 0, i,
               "climatology request failed");
        break;
      case 2:
      case 3:  // analyses at 03:00, then a repeat
        expect(ask(w.nrt[0].c_str(), w.nrt[1].c_str(), w.nrt[2].c_str(), "", parm, metoz_fuzz::kDay,
                   metoz_fuzz::kNrtMsec)
                       .rc == 0,
               i, "near-real-time request failed");
        break;
      case 4:  // analyses at 09:00: the other pair, with an exchange of the grid blocks
        expect(ask(w.nrt[0].c_str(), w.nrt[1].c_str(), w.nrt[2].c_str(), "", parm, metoz_fuzz::kDay,
                   9 * 3600 * 1000)
                       .rc == 0,
               i, "near-real-time request at 09:00 failed");
        break;
      case 5:  // ozone maps of another longitude grid, corrected
        expect(ask(w.omi[0].c_str(), w.omi[1].c_str(), w.omi[2].c_str(), w.cor.c_str(), METOZ_OZONE,
                   metoz_fuzz::kDay, metoz_fuzz::kOmiMsec)
                       .rc == 0,
               i, "ozone request failed");
        break;
      case 6:  // fresh names for the analyses every 64 requests
        if (i % 64 == 6) {
          for (int t = 0; t < 3; ++t) {
            fresh[t] = metoz_fuzz::fresh_name("renamed", ".hdf");
            if (::link(w.nrt[t].c_str(), fresh[t].c_str()) != 0) expect(false, i, "link failed");
          }
        }
        expect(ask(fresh[0].c_str(), fresh[1].c_str(), fresh[2].c_str(), "", parm, metoz_fuzz::kDay,
                   metoz_fuzz::kNrtMsec)
                       .rc == 0,
               i, "request under fresh names failed");
        break;
      case 7:
        expect(ask(w.missing.c_str(), nullptr, nullptr, "", parm, month_day, 0).rc == -1, i,
               "a missing file was read");
        break;
      case 8:
        expect(ask(broken.truncated.c_str(), nullptr, nullptr, "", parm, month_day, 0).rc == -1, i,
               "a truncated file was read");
        break;
      case 9:
        expect(ask(broken.empty_table.c_str(), nullptr, nullptr, "", parm, month_day, 0).rc == -1,
               i, "a file without contents was read");
        break;
      case 10:
        expect(ask(broken.without_press.c_str(), nullptr, nullptr, "", parm, month_day, 0).rc == -1,
               i, "an analysis was read as a climatology");
        break;
      case 11:
        expect(ask(w.nrt[0].c_str(), w.clim.c_str(), w.nrt[2].c_str(), "", parm, metoz_fuzz::kDay,
                   metoz_fuzz::kNrtMsec)
                       .rc == -1,
               i, "a climatology was read as an analysis");
        break;
      case 12:  // a correction file that is not netCDF for ozone maps under fresh names
        for (int t = 0; t < 3; ++t) {
          maps[t] = metoz_fuzz::fresh_name("map", "_OMI.hdf");
          if (::link(w.omi[t].c_str(), maps[t].c_str()) != 0) expect(false, i, "link failed");
        }
        expect(ask(maps[0].c_str(), maps[1].c_str(), maps[2].c_str(), broken.not_netcdf.c_str(),
                   METOZ_OZONE, metoz_fuzz::kDay, metoz_fuzz::kOmiMsec)
                       .rc == -1,
               i, "a correction file that is not netCDF was taken");
        for (const std::string &m : maps) ::unlink(m.c_str());
        break;
      case 13:  // argument errors
        expect(ask(w.clim.c_str(), nullptr, nullptr, "", 6 + parm, month_day, 0).rc == -1, i,
               "an invalid parameter was accepted");
        expect(ask(nullptr, nullptr, nullptr, "", parm, month_day, 0).rc == -1, i,
               "a request without a file was accepted");
        break;
      case 14:
        expect(ask(w.directory.c_str(), w.nrt[1].c_str(), w.nrt[2].c_str(), "", parm,
                   metoz_fuzz::kDay, metoz_fuzz::kNrtMsec)
                       .rc == -1,
               i, "a folder was read");
        break;
      default:
        if (i % 256 == 15) {
          if (const std::string what = metoz_fuzz::check_canary(); !what.empty()) {
            expect(false, i, what.c_str());
          }
        }
        break;
    }
  }
  if (const std::string what = metoz_fuzz::check_canary(); !what.empty()) {
    expect(false, requests, what.c_str());
  }

  const long rss_end = rss_kb();
  const long heap_end = heap_bytes();
  // Under valgrind or a sanitizer the allocator is not the C library's: the
  // heap figures read 0, and the resident set holds the tool's own memory.
  const bool measured = !kSanitized && (heap_start != 0 || heap_end != 0);
  std::fprintf(
      stderr,
      "longrun: %ld requests; after the warm-up of %ld: resident %ld KB -> %ld KB (%+ld KB), "
      "heap in use %ld -> %ld bytes (%+ld)%s\n",
      requests, warm_up, rss_start, rss_end, rss_end - rss_start, heap_start, heap_end,
      heap_end - heap_start,
      measured ? "" : " [another allocator than the C library's: figures not checked]");
  if (limits && measured) {
    if (heap_end - heap_start > kHeapLimitBytes) {
      std::fprintf(stderr, "longrun: the heap in use grew by more than %ld bytes\n",
                   kHeapLimitBytes);
      ++failures;
    }
    if (rss_end - rss_start > kRssLimitKb) {
      std::fprintf(stderr, "longrun: the resident set grew by more than %ld KB\n", kRssLimitKb);
      ++failures;
    }
  }
  if (failures != 0) {
    std::fprintf(stderr, "longrun: %d failures\n", failures);
    return 1;
  }
  return 0;
}
