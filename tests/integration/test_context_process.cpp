// The context interface within its process: a child forked while another
// thread is inside a request, the cache after a request over many files, the
// log callback outside the library's lock, and the civil calendar of CF time
// steps in 1900 and 2100.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ancillary_set.hpp"
#include "cf_writer.hpp"
#include "context_calls.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using context_test::Answer;
using context_test::Context;
using context_test::kHour;
using context_test::Pixels;
using context_test::Request;
using fixture::kSetDay;
using fixture::kSetYear;

// Long enough for any machine; only a fault waits this long.
constexpr auto kPatience = std::chrono::seconds(60);

class ContextProcess : public testing::Test {
 protected:
  void SetUp() override {
    metoz_cache_clear();
    set = fixture::write_ancillary_set(dir.dir);
  }
  void TearDown() override { metoz_cache_clear(); }

  Request analyses_request(std::vector<int32_t> params) const {
    return Request{std::move(params), kSetYear, kSetDay, 2 * kHour, {}, set.analyses, ""};
  }
  // Reads the maps and the correction file, and reports lines doing so.
  Request corrected_request() const {
    return Request{{METOZ_OZONE}, kSetYear, kSetDay, 18 * kHour, {}, set.maps, set.correction};
  }

  fixture::TempDir dir;
  fixture::AncillarySet set;
  Pixels px = context_test::spread_pixels(50);
};

// Waits for a child, killing it once kPatience has passed; its exit code, or
// -1 when it hung or did not exit normally.
int wait_for_child(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While one thread makes request after request (every one reading its files,
// so that it is mostly inside the file libraries), children forked beside it
// each make a request of their own, reading the files anew, and get the
// parent's answer.
TEST_F(ContextProcess, AChildForkedBesideARunningRequestAnswers) {
  const Request r = analyses_request({METOZ_Z_WIND, METOZ_PRESS, METOZ_REL_HUM});
  std::vector<Answer> want;
  {
    Context ctx{context_test::new_context(1)};
    want = context_test::sample_ok(ctx.get(), r, px);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::thread busy([&] {
    Context ctx{context_test::new_context(1)};
    while (!stop) {
      metoz_cache_clear();
      int status = 0;
      context_test::sample(ctx.get(), analyses_request({0, 1, 2, 3, 4, 5}), px, &status);
      ++made;
    }
  });
  while (made == 0) std::this_thread::yield();
  for (int k = 0; k < 12; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 1;
      {
        metoz_cache_clear();
        Context ctx{context_test::new_context(1)};
        int status = 0;
        const std::vector<Answer> got = context_test::sample(ctx.get(), r, px, &status);
        if (status == METOZ_OK && got == want) code = 0;
      }
      ::_exit(code);
    }
    EXPECT_EQ(wait_for_child(pid), 0) << "child " << k;
    std::this_thread::sleep_for(std::chrono::milliseconds(k % 3));
  }
  stop = true;
  busy.join();
}

// A request split across threads in the parent leaves helper threads that
// its children do not have: a child's requests split across threads start
// helpers of their own and answer as the parent does, in children forked
// while the parent's helpers are at work too.
TEST_F(ContextProcess, AChildSplitsItsRequestsAcrossThreadsOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer a child forked while the parent's pool threads
  // allocate can stop inside the sanitizer's own allocator (seen once in
  // about ten runs on a loaded machine); the release suite runs this test.
  GTEST_SKIP() << "a fork beside allocating threads under AddressSanitizer";
#endif
  const Pixels many = context_test::spread_pixels(60000);
  const Request r = analyses_request({METOZ_Z_WIND, METOZ_PRESS, METOZ_REL_HUM});
  Context eight{context_test::new_context(8)};
  const std::vector<Answer> want = context_test::sample_ok(eight.get(), r, many);
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    Context ctx{context_test::new_context(8)};
    while (!stop) {
      int status = 0;
      context_test::sample(ctx.get(), r, many, &status);
    }
  });
  for (int k = 0; k < 6; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 1;
      {
        Context ctx{context_test::new_context(8)};
        int status = 0;
        bool same = true;
        for (int round = 0; round < 3; ++round)
          same = context_test::sample(ctx.get(), r, many, &status) == want && same;
        if (status == METOZ_OK && same) code = 0;
      }
      ::_exit(code);
    }
    EXPECT_EQ(wait_for_child(pid), 0) << "child " << k;
  }
  stop = true;
  busy.join();
}

// Steps of one CF file (sea-level pressure, constant over the globe) at
// `hours` after the reference of `units`: `first` hPa at the first step, 10
// hPa more at each next one.
void write_steps(const std::string &path, const std::string &units, std::vector<double> hours,
                 double first = 1000.0) {
  fixture::Era5Options o;
  o.step_deg = 10.0;
  o.steps = static_cast<int>(hours.size());
  o.scale = 1.0;
  o.offset = 100000.0;
  fixture::CfFile f =
      fixture::era5_like(o, [&](int t, int, int) { return (first - 1000.0 + 10.0 * t) * 100.0; });
  f.time_units = units;
  f.times = std::move(hours);
  fixture::write_cf(path, f);
}

// After a request that needs the grids of many files the cache holds no
// more than its budget, and still the grids used last.
TEST_F(ContextProcess, ARequestOverManyFilesEndsWithinTheBudget) {
  constexpr int kFiles = 16;
  std::vector<std::string> files;
  for (int k = 0; k < kFiles; ++k) {
    files.push_back(dir.path("step_" + std::to_string(k) + ".nc"));
    write_steps(files.back(), "hours since 2024-03-15 00:00:00", {6.0 * k}, 1000.0 + 2.0 * k);
  }
  // Pixel k between steps k and k + 1: every file's grid is needed.
  const Pixels few{std::vector<float>(kFiles - 1, 10.0f), std::vector<float>(kFiles - 1, 20.0f)};
  Request r{{METOZ_PRESS}, 2024, 75, 0, {}, files, ""};
  for (int k = 0; k + 1 < kFiles; ++k) r.time_offset.push_back(3600.0 * (6 * k + 3));

  std::size_t all = 0;
  {
    Context probe{context_test::new_context(1)};
    context_test::sample_ok(probe.get(), r, few);
    all = metoz_cache_bytes();
  }
  metoz_cache_clear();
  const std::size_t budget = all / 4;
  Context ctx{context_test::new_context(1, budget)};
  const Answer a = context_test::sample_ok(ctx.get(), r, few)[0];
  EXPECT_LE(metoz_cache_bytes(), budget);
  EXPECT_GT(metoz_cache_bytes(), 0u);
  for (int k = 0; k + 1 < kFiles; ++k) EXPECT_EQ(a.value[k], static_cast<float>(1001 + 2 * k)) << k;
}

// Pixels each with a time of its own, more of them than the library plans at
// once: the answers are those of the same pixels asked for in small requests,
// and a refused time names its pixel among all of them.
TEST_F(ContextProcess, ManyPixelsWithTimesOfTheirOwnAnswerAsSmallRequests) {
  const std::string path = dir.path("steps.nc");
  write_steps(path, "hours since 2024-03-15 00:00:00", {0.0, 6.0, 12.0});
  constexpr std::size_t kPixels = 600000;
  Pixels many;
  Request r{{METOZ_PRESS}, 2024, 75, 0, {}, {path}, ""};
  for (std::size_t k = 0; k < kPixels; ++k) {
    many.lat.push_back(static_cast<float>(k % 170) - 85.0f);
    many.lon.push_back(static_cast<float>(k % 359));
    r.time_offset.push_back(static_cast<double>(k % 43201));  // 0 .. 12 h, a second apart
  }
  Context ctx{context_test::new_context(4)};
  const Answer all = context_test::sample_ok(ctx.get(), r, many)[0];
  // Pieces that end anywhere but where the library's own would.
  for (const std::size_t begin : {std::size_t{0}, std::size_t{262140}, std::size_t{524290}}) {
    const std::size_t n = 70000;
    Pixels piece{{many.lat.begin() + static_cast<std::ptrdiff_t>(begin),
                  many.lat.begin() + static_cast<std::ptrdiff_t>(begin + n)},
                 {many.lon.begin() + static_cast<std::ptrdiff_t>(begin),
                  many.lon.begin() + static_cast<std::ptrdiff_t>(begin + n)}};
    Request small = r;
    small.time_offset.assign(r.time_offset.begin() + static_cast<std::ptrdiff_t>(begin),
                             r.time_offset.begin() + static_cast<std::ptrdiff_t>(begin + n));
    const Answer want = context_test::sample_ok(ctx.get(), small, piece)[0];
    for (std::size_t k = 0; k < n; ++k) {
      ASSERT_EQ(all.value[begin + k], want.value[k]) << begin + k;
      ASSERT_EQ(all.diff[begin + k], want.diff[k]) << begin + k;
      ASSERT_EQ(all.flag[begin + k], want.flag[k]) << begin + k;
    }
  }
  r.time_offset[kPixels - 7] = std::nan("");
  int status = 0;
  context_test::sample(ctx.get(), r, many, &status);
  EXPECT_EQ(status, METOZ_ERR_ARGUMENT);
  EXPECT_NE(std::string(metoz_context_message(ctx.get()))
                .find("the time of pixel " + std::to_string(kPixels - 7) + " (time_offset[" +
                      std::to_string(kPixels - 7) + "] = nan s)"),
            std::string::npos)
      << metoz_context_message(ctx.get());
}

// A log callback that waits for an event: until then its context's request
// cannot end.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, other_done = false, saw_other_done = false;

  static void wait_in_log(void *user, int, const char *) {
    auto *g = static_cast<Gate *>(user);
    std::unique_lock<std::mutex> hold(g->m);
    if (g->entered) return;
    g->entered = true;
    g->cv.notify_all();
    g->saw_other_done = g->cv.wait_for(hold, kPatience, [&] { return g->other_done; });
  }
};

// While one context's callback waits, another context on another thread
// reads its files and ends its request: the callback holds no lock of the
// library.
TEST_F(ContextProcess, ASlowLogCallbackDoesNotStallAnotherContext) {
  Gate gate;
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  o.log = &Gate::wait_in_log;
  o.log_user = &gate;
  int slow_status = -1, other_status = -1;
  std::thread slow([&] {
    Context ctx{metoz_context_new(&o)};
    context_test::sample(ctx.get(), corrected_request(), px, &slow_status);
  });
  std::thread other([&] {
    {
      std::unique_lock<std::mutex> hold(gate.m);
      gate.cv.wait_for(hold, kPatience, [&] { return gate.entered; });
    }
    Context ctx{context_test::new_context(1)};
    context_test::sample(ctx.get(), analyses_request({METOZ_PRESS, METOZ_P_WATER}), px,
                         &other_status);
    const std::lock_guard<std::mutex> hold(gate.m);
    gate.other_done = true;
    gate.cv.notify_all();
  });
  slow.join();
  other.join();
  EXPECT_TRUE(gate.entered);
  EXPECT_TRUE(gate.saw_other_done);
  EXPECT_EQ(slow_status, METOZ_OK);
  EXPECT_EQ(other_status, METOZ_OK);
}

jmp_buf jump_target;

struct Jumper {
  bool jump = true;
  std::vector<std::string> lines;
  static void receive(void *user, int, const char *line) {
    auto *j = static_cast<Jumper *>(user);
    if (j->jump) longjmp(jump_target, 1);
    j->lines.emplace_back(line);
  }
};

// A callback that jumps out of the library leaves it usable: the context's
// next request and its lines, a request of another thread, and the exported
// routines on the same thread.
TEST_F(ContextProcess, ALogCallbackThatJumpsOutLeavesTheLibraryUsable) {
  Jumper jumper;
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  o.log = &Jumper::receive;
  o.log_user = &jumper;
  Context ctx{metoz_context_new(&o)};
  const Request r = corrected_request();
  const std::vector<const char *> files = {set.maps[0].c_str(), set.maps[1].c_str(),
                                           set.maps[2].c_str()};
  const int32_t ozone = METOZ_OZONE;
  std::vector<float> value(px.size()), diff(px.size());
  std::vector<int16_t> flag(px.size());
  metoz_output out{value.data(), diff.data(), flag.data()};
  metoz_request q{};
  q.params = &ozone;
  q.nparams = 1;
  q.year = r.year;
  q.day = r.day;
  q.msec = r.msec;
  q.files = files.data();
  q.nfiles = files.size();
  q.correction = set.correction.c_str();
  q.lat = px.lat.data();
  q.lon = px.lon.data();
  q.npix = px.size();
  volatile bool jumped = false;
  if (setjmp(jump_target) == 0) {
    metoz_sample(ctx.get(), &q, &out);
  } else {
    jumped = true;
  }
  ASSERT_TRUE(jumped);
  EXPECT_EQ(metoz_context_status(ctx.get()), METOZ_OK);

  jumper.jump = false;
  metoz_cache_clear();  // read again, reporting again
  const Answer again = context_test::sample_ok(ctx.get(), r, px)[0];
  ASSERT_FALSE(jumper.lines.empty());
  EXPECT_NE(jumper.lines[0].find("Correcting ozone using file:"), std::string::npos);

  // On a thread of its own, left behind if it never ends (a lock kept by the
  // jump): the test fails instead of waiting for it.
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> elsewhere = done->get_future();
  std::thread([done, r = analyses_request({METOZ_PRESS}), pixels = px] {
    Context other{context_test::new_context(1)};
    int status = -1;
    context_test::sample(other.get(), r, pixels, &status);
    done->set_value(status);
  }).detach();
  ASSERT_EQ(elsewhere.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(elsewhere.get(), METOZ_OK);

  const Answer exported =
      context_test::exported(px, kSetYear, kSetDay, 18 * kHour, set.maps[0], set.maps[1],
                             set.maps[2], set.correction, METOZ_OZONE);
  EXPECT_TRUE(exported == again);
}

// CF steps carry civil dates, in which 1900 and 2100 are common years: steps
// 24 hours apart across the end of February, or of the year, are blended as
// 24 hours apart, and steps in 2100 are found on their days.
TEST_F(ContextProcess, StepsIn1900And2100AreCountedInCivilDays) {
  const struct {
    const char *what;
    const char *units;
    std::vector<double> hours;
    int32_t year, day, msec;
    double offset;  // seconds, every pixel
  } cases[] = {
      {"across February 1900",
       "hours since 1900-01-01 00:00:00",
       {58 * 24.0, 59 * 24.0},
       1900,
       59,
       12 * kHour,
       0.0},
      {"across the end of 1900",
       "hours since 1900-12-31 00:00:00",
       {0.0, 24.0},
       1900,
       365,
       12 * kHour,
       0.0},
      {"across February 2100",
       "hours since 2100-02-28 00:00:00",
       {0.0, 24.0},
       2100,
       59,
       12 * kHour,
       0.0},
      {"1 June 2100", "hours since 2100-06-01 00:00:00", {0.0, 6.0}, 2100, 152, 3 * kHour, 0.0},
  };
  Context ctx{context_test::new_context(1)};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path(std::string(c.what) + ".nc");
    write_steps(path, c.units, c.hours);
    Request r{{METOZ_PRESS}, c.year, c.day, c.msec, {}, {path}, ""};
    if (c.offset != 0.0) r.time_offset.assign(px.size(), c.offset);
    const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
    for (std::size_t k = 0; k < px.size(); ++k) {
      ASSERT_EQ(a.value[k], 1005.0f) << k;
      ASSERT_EQ(a.diff[k], 10.0f) << k;
      ASSERT_EQ(a.flag[k], 0) << k;
    }
  }
}

}  // namespace
