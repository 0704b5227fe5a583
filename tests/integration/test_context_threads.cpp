// Threads: eight threads, each with its own context, making mixed requests
// over rotating files at once give what one thread gives; a request split
// across a context's threads gives what one thread gives.  Built and run
// under ThreadSanitizer too (scripts/test.sh tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ancillary_set.hpp"
#include "context_calls.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using context_test::Answer;
using context_test::Context;
using context_test::Pixels;
using context_test::Request;
using fixture::kSetDay;
using fixture::kSetYear;

using context_test::kHour;

// Requests over every kind of file: analyses in rotating windows of three
// (so that grids are read, shared and evicted while others are used), the
// daily maps with their correction, and the climatology by month.
std::vector<Request> mixed_requests(const fixture::AncillarySet &set) {
  std::vector<Request> requests;
  const auto &a = set.analyses;
  for (int k = 0; k < 9; ++k) {
    const int w = k % 3;
    const std::vector<std::string> window = {a[w + 2], a[w], a[w + 1]};
    const int32_t msec = 6 * kHour * w + (k + 1) * 1000 * 1000;
    requests.push_back({{k % 6, (k + 2) % 6}, kSetYear, kSetDay, msec, {}, window, ""});
  }
  requests.push_back({{4}, kSetYear, kSetDay, 18 * kHour, {}, set.maps, set.correction});
  requests.push_back({{4}, kSetYear, kSetDay + 1, 9 * kHour, {}, set.maps, set.correction});
  requests.push_back({{4}, kSetYear, kSetDay + 1, 9 * kHour, {}, set.maps, ""});
  for (const int16_t day : std::initializer_list<int16_t>{15, 45, 200, 350})
    requests.push_back({{0, 1, 2, 3, 4, 5}, kSetYear, day, 0, {}, {set.climatology}, ""});
  return requests;
}

class ContextThreads : public testing::Test {
 protected:
  void SetUp() override {
    fixture::AncillarySetOptions o;
    o.analyses = 5;
    set = fixture::write_ancillary_set(dir.dir, o);
  }
  void TearDown() override { metoz_cache_clear(); }

  fixture::TempDir dir;
  fixture::AncillarySet set;
};

TEST_F(ContextThreads, EightContextsAtOnceGiveWhatOneGives) {
  const Pixels px = context_test::spread_pixels(300);
  const std::vector<Request> requests = mixed_requests(set);
  std::vector<std::vector<Answer>> want;
  {
    Context one{context_test::new_context(1)};
    for (const Request &r : requests) want.push_back(context_test::sample_ok(one.get(), r, px));
  }
  metoz_cache_clear();

  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half of the contexts have a budget of one byte, so that grids are
      // evicted while other requests hold theirs; some split their requests.
      Context ctx{context_test::new_context(t % 3 == 0 ? 2 : 1, t % 2 == 0 ? 1 : 0)};
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(t) * 5) % requests.size();
          int status = 0;
          const std::vector<Answer> got = context_test::sample(ctx.get(), requests[k], px, &status);
          if (status != METOZ_OK) {
            ++failed;
            continue;
          }
          for (std::size_t j = 0; j < got.size(); ++j) {
            if (!(got[j] == want[k][j])) ++wrong;
          }
        }
        if (t == 7) metoz_cache_clear();
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

// The exported routines serialise on the library's one lock, which the
// contexts' reads share: eight threads calling get_ancillary while contexts
// read the same files get what one thread gets.
TEST_F(ContextThreads, ExportedRoutinesBesideContextsStayRight) {
  const Pixels px = context_test::spread_pixels(200);
  const auto &a = set.analyses;
  struct Exported {
    int16_t parm, day;
    int32_t msec;
    bool climatology;
    int window;
  };
  std::vector<Exported> calls;
  for (int k = 0; k < 12; ++k)
    calls.push_back({static_cast<int16_t>(k % 6),
                     static_cast<int16_t>(kSetDay + (k % 3 == 2 ? 30 : 0)),
                     (k % 3) * 6 * kHour + kHour + k * 60000, k % 3 == 2, k % 3});
  auto call = [&](const Exported &c) {
    Answer out(px.size());
    const std::string f1 = c.climatology ? set.climatology : a[c.window];
    const std::string f2 = c.climatology ? "" : a[c.window + 1],
                      f3 = c.climatology ? "" : a[c.window + 2];
    const int32_t rc =
        get_ancillary(px.lat.data(), px.lon.data(), static_cast<int16_t>(px.size()), kSetYear,
                      c.day, c.day, c.msec, f1.c_str(), f2.c_str(), f3.c_str(), "", c.parm,
                      out.value.data(), out.diff.data(), out.flag.data());
    return rc == 0 ? out : Answer();
  };
  std::vector<Answer> want;
  for (const Exported &c : calls) want.push_back(call(c));
  for (const Answer &w : want) ASSERT_EQ(w.value.size(), px.size());
  const std::vector<Request> requests = mixed_requests(set);
  std::vector<std::vector<Answer>> want_context;
  {
    Context one{context_test::new_context(1)};
    for (const Request &r : requests)
      want_context.push_back(context_test::sample_ok(one.get(), r, px));
  }
  metoz_cache_clear();

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      Context ctx{context_test::new_context(1, 1)};
      for (std::size_t i = 0; i < 2 * calls.size(); ++i) {
        const std::size_t k = (i + static_cast<std::size_t>(t) * 3) % calls.size();
        if (!(call(calls[k]) == want[k])) ++wrong;
        const std::size_t q = (i + static_cast<std::size_t>(t)) % requests.size();
        int status = 0;
        const std::vector<Answer> got = context_test::sample(ctx.get(), requests[q], px, &status);
        if (status != METOZ_OK || !(got == want_context[q])) ++wrong;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ContextThreads, ARequestSplitAcrossThreadsGivesWhatOneThreadGives) {
  const Pixels px = context_test::spread_pixels(60000);
  Request r{{0, 1, 2, 3, 4, 5}, kSetYear, kSetDay, 2 * kHour, {}, set.analyses, ""};
  // Two instants, so that the split falls inside and across runs.
  r.time_offset.assign(px.size(), 0.0);
  for (std::size_t k = px.size() / 3; k < px.size(); ++k) r.time_offset[k] = 7200.0;
  Context one{context_test::new_context(1)};
  Context eight{context_test::new_context(8)};
  const std::vector<Answer> want = context_test::sample_ok(one.get(), r, px);
  const std::vector<Answer> got = context_test::sample_ok(eight.get(), r, px);
  for (std::size_t j = 0; j < want.size(); ++j) EXPECT_TRUE(got[j] == want[j]) << j;

  // A run past the files fails the request on the calling thread while the
  // other threads wait to interpolate: they end, and the failure is told.
  for (std::size_t k = 2 * px.size() / 3; k < px.size(); ++k) r.time_offset[k] = 86400.0;
  int status = 0;
  context_test::sample(eight.get(), r, px, &status);
  EXPECT_EQ(status, METOZ_ERR_TIME) << metoz_context_message(eight.get());
}

// Offsets given per scan line answer as the same offsets given per pixel,
// split across threads or not, also with a last line cut short and runs
// that span several lines and both sides of an analysis.
TEST_F(ContextThreads, OffsetsPerLineGiveWhatTheSameOffsetsPerPixelGive) {
  const Pixels px = context_test::spread_pixels(60000);
  constexpr std::size_t kLine = 1354;  // 60000 pixels: 44 lines and 424 pixels
  const std::size_t nlines = (px.size() + kLine - 1) / kLine;
  context_test::LineTimes lines{{}, kLine};
  for (std::size_t k = 0; k < nlines; ++k)
    lines.offsets.push_back(static_cast<double>(k / 2) * 1200.0 + 0.25);
  Request per_pixel{{0, 2, 4}, kSetYear, kSetDay, 2 * kHour, {}, set.analyses, ""};
  for (std::size_t p = 0; p < px.size(); ++p)
    per_pixel.time_offset.push_back(lines.offsets[p / kLine]);
  Request per_line = per_pixel;
  per_line.time_offset.clear();
  Context one{context_test::new_context(1)};
  Context eight{context_test::new_context(8)};
  const std::vector<Answer> want = context_test::sample_ok(one.get(), per_pixel, px);
  for (metoz_context *ctx : {one.get(), eight.get()}) {
    int status = -1;
    const std::vector<Answer> got = context_test::sample(ctx, per_line, px, &status, &lines);
    ASSERT_EQ(status, METOZ_OK) << metoz_context_message(ctx);
    for (std::size_t j = 0; j < want.size(); ++j) EXPECT_TRUE(got[j] == want[j]) << j;
  }

  // What is refused, and the line a refusal names.
  struct Refusal {
    const char *what;
    bool with_pixel_offsets;
    std::size_t pixels_per_line;
    std::size_t bad_line;
    double bad_offset;
    int status;
    const char *message;
  };
  const Refusal refusals[] = {
      {"both forms", true, kLine, 0, 0.0, METOZ_ERR_ARGUMENT, "time_offset and line_offset"},
      {"no line length", false, 0, 0, 0.0, METOZ_ERR_ARGUMENT, "pixels_per_line 0"},
      {"not finite", false, kLine, 7, std::nan(""), METOZ_ERR_ARGUMENT, "line_offset[7]"},
      {"after the files", false, kLine, 43, 30.0 * 3600, METOZ_ERR_TIME, "lies outside"},
  };
  for (const Refusal &c : refusals) {
    Request r = c.with_pixel_offsets ? per_pixel : per_line;
    context_test::LineTimes bad = lines;
    bad.pixels_per_line = c.pixels_per_line;
    if (c.bad_line != 0) bad.offsets[c.bad_line] = c.bad_offset;
    int status = -1;
    context_test::sample(eight.get(), r, px, &status, &bad);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_NE(std::string(metoz_context_message(eight.get())).find(c.message), std::string::npos)
        << c.what << ": " << metoz_context_message(eight.get());
  }
}

}  // namespace
