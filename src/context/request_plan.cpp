#include "context/request_plan.hpp"

#include <cmath>
#include <string>

#include "context/failure.hpp"
#include "context/instant.hpp"

namespace metoz::context {
namespace {

// Offsets beyond about 30 years reach past the calendar the library counts.
constexpr double kMaxOffsetSeconds = 1.0e9;

RunChoice choice_at(const metoz_request &r, std::size_t pixel, std::size_t first_pixel,
                    std::span<const Chooser> choosers) {
  const double offset = r.time_offset == nullptr ? 0.0 : r.time_offset[pixel];
  // The messages name the pixel: a caller that gives each pixel its own time
  // knows its pixels, not the offsets made from their times.
  const std::string point = "the time of pixel " + std::to_string(first_pixel + pixel);
  if (!std::isfinite(offset) || std::fabs(offset) > kMaxOffsetSeconds)
    throw Failure(METOZ_ERR_ARGUMENT,
                  point + " (time_offset[" + std::to_string(first_pixel + pixel) +
                      "] = " + std::to_string(offset) + " s) is not within " +
                      std::to_string(static_cast<long long>(kMaxOffsetSeconds)) +
                      " seconds of the request's instant");
  const CalendarInstant t = offset_instant(r.year, r.day, r.msec, offset);
  if (t.year < 1900 || t.year > 2100)
    throw Failure(METOZ_ERR_ARGUMENT, point + " (" + std::to_string(offset) +
                                          " s from the request's instant) lies outside the "
                                          "years 1900 to 2100");
  RunChoice c;
  if (choosers.empty()) {
    c.month = month_of(t);
    return c;
  }
  const double jd = julian_of(t);
  for (std::size_t k = 0; k < choosers.size(); ++k) {
    try {
      c.pairs[k] = choosers[k].selection->choose(choosers[k].param, jd);
    } catch (const Failure &f) {
      // Parameters from different files may find different spans of time.
      if (choosers.size() == 1 || f.status() != METOZ_ERR_TIME) throw;
      throw Failure(f.status(),
                    std::string(f.what()) + " (the files of " + choosers[k].names + ")");
    }
  }
  return c;
}

}  // namespace

void find_run_starts(const metoz_request &r, std::size_t begin, std::size_t end,
                     std::vector<std::size_t> *starts) {
  if (r.time_offset == nullptr) return;
  for (std::size_t p = begin; p < end; ++p) {
    if (p == 0 || !(r.time_offset[p] == r.time_offset[p - 1])) starts->push_back(p);
  }
}

std::vector<Run> plan_runs(const metoz_request &r,
                           const std::vector<std::vector<std::size_t>> &starts,
                           std::span<const Chooser> choosers, std::size_t first_pixel) {
  if (choosers.size() > kMaxChoosers)
    throw Failure(METOZ_ERR_INTERNAL, "more choices of files than parameters");
  std::vector<Run> runs;
  if (r.npix == 0 || r.time_offset == nullptr) {
    metoz_request instant = r;
    instant.time_offset = nullptr;
    runs.push_back({0, r.npix, choice_at(instant, 0, first_pixel, choosers)});
    return runs;
  }
  std::vector<std::size_t> all;
  for (const std::vector<std::size_t> &part : starts)
    all.insert(all.end(), part.begin(), part.end());
  all.push_back(r.npix);
  for (std::size_t k = 0; k + 1 < all.size(); ++k) {
    // Every offset of a run equals its first, so checking the first checks
    // them all.
    const RunChoice c = choice_at(r, all[k], first_pixel, choosers);
    if (!runs.empty() && runs.back().choice == c) {
      runs.back().end = all[k + 1];
    } else {
      runs.push_back({all[k], all[k + 1], c});
    }
  }
  return runs;
}

}  // namespace metoz::context
