#include "context/request_plan.hpp"

#include <cmath>
#include <string>

#include "context/failure.hpp"
#include "context/instant.hpp"

namespace metoz::context {
namespace {

// Offsets beyond about 30 years reach past the calendar the library counts.
constexpr double kMaxOffsetSeconds = 1.0e9;

// The choice at `offset`, element `index` of `array`, the offsets of each
// `unit` ("pixel" or "line"); `index` counts among the caller's.
RunChoice choice_at(const metoz_request &r, double offset, const char *array, const char *unit,
                    std::size_t index, std::span<const Chooser> choosers) {
  // The messages name the pixel or line: a caller that gives each its own
  // time knows them, not the offsets made from their times.
  const std::string point = std::string("the time of ") + unit + " " + std::to_string(index);
  if (!std::isfinite(offset) || std::fabs(offset) > kMaxOffsetSeconds)
    throw Error(METOZ_ERR_ARGUMENT, point + " (" + array + "[" + std::to_string(index) +
                                        "] = " + std::to_string(offset) + " s) is not within " +
                                        std::to_string(static_cast<long long>(kMaxOffsetSeconds)) +
                                        " seconds of the request's instant");
  const CalendarInstant t = offset_instant(r.year, r.day, r.msec, offset);
  if (t.year < 1900 || t.year > 2100)
    throw Error(METOZ_ERR_ARGUMENT, point + " (" + std::to_string(offset) +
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
    } catch (const Error &f) {
      // Parameters from different files may find different spans of time.
      if (choosers.size() == 1 || f.status() != METOZ_ERR_TIME) throw;
      throw Error(f.status(), std::string(f.what()) + " (the files of " + choosers[k].names + ")");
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
    throw Error(METOZ_ERR_INTERNAL, "more choices of files than parameters");
  std::vector<Run> runs;
  if (r.npix == 0 || (r.time_offset == nullptr && r.line_offset == nullptr)) {
    runs.push_back({0, r.npix, choice_at(r, 0.0, "time_offset", "pixel", first_pixel, choosers)});
    return runs;
  }
  // Where the offset changes, as pixels, and the offset from there on: a
  // line's pixels all take the line's offset, so the lines alone are read.
  std::vector<std::size_t> all;
  const bool lines = r.line_offset != nullptr;
  if (lines) {
    const std::size_t per = r.pixels_per_line;
    const std::size_t nlines = (r.npix + per - 1) / per;
    for (std::size_t k = 0; k < nlines; ++k) {
      if (k == 0 || !(r.line_offset[k] == r.line_offset[k - 1])) all.push_back(k * per);
    }
  } else {
    for (const std::vector<std::size_t> &part : starts)
      all.insert(all.end(), part.begin(), part.end());
  }
  all.push_back(r.npix);
  for (std::size_t k = 0; k + 1 < all.size(); ++k) {
    // Every offset of a run equals its first, so checking the first checks
    // them all.
    const std::size_t at = lines ? all[k] / r.pixels_per_line : all[k];
    const RunChoice c =
        lines ? choice_at(r, r.line_offset[at], "line_offset", "line", at, choosers)
              : choice_at(r, r.time_offset[at], "time_offset", "pixel", first_pixel + at, choosers);
    if (!runs.empty() && runs.back().choice == c) {
      runs.back().end = all[k + 1];
    } else {
      runs.push_back({all[k], all[k + 1], c});
    }
  }
  return runs;
}

}  // namespace metoz::context
