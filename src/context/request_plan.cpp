#include "context/request_plan.hpp"

#include <algorithm>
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

std::vector<Run> plan_part(const metoz_request &r, std::size_t begin, std::size_t end,
                           std::span<const Chooser> choosers, std::size_t first_pixel) {
  if (choosers.size() > kMaxChoosers)
    throw Error(METOZ_ERR_INTERNAL, "more choices of files than parameters");
  std::vector<Run> runs;
  auto add = [&](std::size_t from, std::size_t to, const RunChoice &c) {
    if (!runs.empty() && runs.back().choice == c)
      runs.back().end = to;
    else
      runs.push_back({from, to, c});
  };
  if (r.npix == 0 || (r.time_offset == nullptr && r.line_offset == nullptr)) {
    add(begin, end, choice_at(r, 0.0, "time_offset", "pixel", first_pixel, choosers));
    return runs;
  }
  // Every offset of a run equals its first, so checking the first checks
  // them all.
  if (r.line_offset != nullptr) {
    // A line's pixels all take the line's offset: the lines alone are read.
    const std::size_t per = r.pixels_per_line;
    for (std::size_t line = begin / per; line * per < end; ++line) {
      const std::size_t from = std::max(line * per, begin);
      const std::size_t to = std::min((line + 1) * per, end);
      if (from != begin && r.line_offset[line] == r.line_offset[line - 1]) {
        runs.back().end = to;
        continue;
      }
      add(from, to, choice_at(r, r.line_offset[line], "line_offset", "line", line, choosers));
    }
    return runs;
  }
  std::size_t from = begin;
  for (std::size_t p = begin + 1; p <= end; ++p) {
    if (p < end && r.time_offset[p] == r.time_offset[p - 1]) continue;
    add(from, p,
        choice_at(r, r.time_offset[from], "time_offset", "pixel", first_pixel + from, choosers));
    from = p;
  }
  return runs;
}

std::vector<Run> join_parts(std::vector<std::vector<Run>> &parts) {
  std::vector<Run> runs;
  for (std::vector<Run> &part : parts) {
    for (const Run &run : part) {
      if (!runs.empty() && runs.back().choice == run.choice)
        runs.back().end = run.end;
      else
        runs.push_back(run);
    }
  }
  return runs;
}

}  // namespace metoz::context
