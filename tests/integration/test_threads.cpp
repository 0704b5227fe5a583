// Several threads calling the library at once.  Two threads calling
// get_ancillary together crashed the process (a segmentation fault inside
// HDF4, a double free, a hang) or got silently wrong values: the exported
// routines now serialise on one process-wide lock, so every thread gets what
// the same request gets alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"
#include "legacy_request.hpp"
#include "linear_files.hpp"
#include "metoz.h"
#include "temp_dir.hpp"

namespace {

using namespace linear;

constexpr int kNpix = 5;
const float kLat[kNpix] = {12.5f, -47.5f, 0.5f, 81.25f, 25.0f};
const float kLon[kNpix] = {33.25f, -101.75f, 0.25f, 160.5f, 70.0f};

struct Request {
  std::string name;
  bool full_words = false;  // through get_ancillary_
  std::string f1, f2, f3, cor;
  int16_t parm = 0, day = kMarch15;
  int32_t msec = 0;
};

using Answer = support::Outcome;

// Standard output is captured around the threads, not inside each call.
Answer ask(const Request &r) {
  support::Call c;
  c.lat = kLat;
  c.lon = kLon;
  c.npix = kNpix;
  c.year = kYear;
  c.day = r.day;
  c.msec = r.msec;
  c.f1 = r.f1.c_str();
  c.f2 = r.f2.empty() ? nullptr : r.f2.c_str();
  c.f3 = r.f3.empty() ? nullptr : r.f3.c_str();
  c.cor = r.cor.c_str();
  c.parm = r.parm;
  c.sentinels = {-7.5f, -8.5f, 77};
  c.full_words = r.full_words;
  c.capture = false;
  return support::call(c);
}

// The file period that anc_get_time gives, as another kind of call.
struct Period {
  int32_t rc;
  double start, end;
  bool operator==(const Period &o) const {
    return rc == o.rc && std::memcmp(&start, &o.start, sizeof start) == 0 &&
           std::memcmp(&end, &o.end, sizeof end) == 0;
  }
};

Period period_of(const std::string &file) {
  Period p{0, 0.0, 0.0};
  p.rc = anc_get_time(file.c_str(), &p.start, &p.end);
  return p;
}

// 10 degrees of latitude by 5 of longitude: the first ozone map, brought
// onto the 10-degree longitudes of the others.
const Grid kTenByFive{19, 72, {10.0f, 5.0f, -90.0f, -180.0f}};

TEST(Threads, ConcurrentRequestsGetTheSingleThreadedAnswers) {
  fixture::TempDir tmp;
  // A climatology on a 10-degree grid, analyses on a 5-degree grid (their
  // reads bring each path other coordinates), ozone analyses of two
  // longitude grids (resampled) under daily-map names, a correction file.
  const std::string clim = tmp.path("clim.hdf");
  fixture::write_climatology(clim, linear::clim(kTen));
  std::string fine[3], ozone[3];
  for (int t = 0; t < 3; ++t) {
    fine[t] = tmp.path("fine_" + std::to_string(t) + ".hdf");
    fixture::write_nrt(fine[t], linear::nrt(kFive, t));
    ozone[t] = tmp.path("ozone_OMI_" + std::to_string(t) + ".hdf");
    fixture::write_nrt(ozone[t], linear::nrt(t == 0 ? kTenByFive : kTen, t));
  }
  const std::string cor = tmp.path("correction.nc");
  write_correction(cor, 2.0f);
  const std::string missing = tmp.path("absent.hdf");

  std::vector<Request> requests;
  for (int parm = 0; parm < 6; ++parm) {
    Request c;
    c.name = "climatology_" + std::to_string(parm);
    c.f1 = clim;
    c.parm = static_cast<int16_t>(parm);
    c.day = parm % 2 == 0 ? kMarch15 : 200;
    requests.push_back(c);
    if (parm == kOzone) continue;
    for (int32_t hour : {3, 9}) {
      Request n;
      n.name = "analyses_" + std::to_string(parm) + "_" + std::to_string(hour);
      n.f1 = fine[0];
      n.f2 = fine[1];
      n.f3 = fine[2];
      n.parm = static_cast<int16_t>(parm);
      n.msec = hour * kHour;
      n.full_words = hour == 9;
      requests.push_back(n);
    }
  }
  for (const char *correction : {"", "with"}) {
    Request o;
    o.name = std::string("ozone_maps_") + (correction[0] ? "corrected" : "plain");
    o.f1 = ozone[0];
    o.f2 = ozone[1];
    o.f3 = ozone[2];
    o.cor = correction[0] ? cor : "";
    o.parm = kOzone;
    o.msec = 3 * kHour;
    requests.push_back(o);
  }
  Request failing;
  failing.name = "missing_climatology";
  failing.f1 = missing;
  failing.parm = kPress;
  requests.push_back(failing);

  testing::internal::CaptureStdout();
  std::vector<Answer> alone;
  for (const Request &r : requests) alone.push_back(ask(r));
  std::vector<Period> periods;
  for (const auto &f : fine) periods.push_back(period_of(f));
  testing::internal::GetCapturedStdout();
  for (std::size_t k = 0; k < requests.size(); ++k) {
    SCOPED_TRACE(requests[k].name);
    EXPECT_EQ(alone[k].rc, requests[k].f1 == missing ? -1 : 0);
  }

  // Each thread goes through every request several times, each in its own
  // order, so that reads, exchanges of the grid blocks and answers from
  // memory of all kinds overlap.
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  testing::internal::CaptureStdout();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::size_t n = requests.size();
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t k = (i * (2 * t + 1) + static_cast<std::size_t>(t + round)) % n;
          if (!support::same_bits(ask(requests[k]), alone[k])) wrong[t].push_back(requests[k].name);
          if (t % 3 == 0) {
            const std::size_t f = (i + round) % 3;
            if (!(period_of(fine[f]) == periods[f])) wrong[t].push_back("period " + fine[f]);
          }
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  testing::internal::GetCapturedStdout();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(wrong[t], std::vector<std::string>{});
  }

  // Single-threaded again: the same answers.
  testing::internal::CaptureStdout();
  for (std::size_t k = 0; k < requests.size(); ++k) {
    SCOPED_TRACE(requests[k].name);
    EXPECT_TRUE(support::same_bits(ask(requests[k]), alone[k]));
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
