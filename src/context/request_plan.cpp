#include "context/request_plan.hpp"

#include "context/failure.hpp"
#include "context/instant.hpp"

namespace metoz::context {
namespace {

RunChoice choice_at(const metoz_request &r, double offset, const FileSelection *selection,
                    bool want_plain, bool want_ozone) {
  const CalendarInstant t = offset_instant(r.year, r.day, r.msec, offset);
  if (t.year < 1900 || t.year > 2100)
    throw Failure(METOZ_ERR_ARGUMENT, "a time offset of " + std::to_string(offset) +
                                          " seconds leads outside the years 1900 to 2100");
  RunChoice c;
  if (selection == nullptr) {
    c.month = month_of(t);
    return c;
  }
  const double jd = julian_of(t);
  if (want_plain) c.plain = selection->choose(METOZ_Z_WIND, jd);
  if (want_ozone) c.ozone = selection->choose(METOZ_OZONE, jd);
  return c;
}

}  // namespace

std::vector<Run> plan_runs(const metoz_request &r, const FileSelection *selection,
                           bool want_plain, bool want_ozone) {
  std::vector<Run> runs;
  if (r.npix == 0) {
    runs.push_back({0, 0, choice_at(r, 0.0, selection, want_plain, want_ozone)});
    return runs;
  }
  std::size_t begin = 0;
  while (begin < r.npix) {
    const double offset = r.time_offset == nullptr ? 0.0 : r.time_offset[begin];
    std::size_t end = begin + 1;
    if (r.time_offset != nullptr) {
      while (end < r.npix && r.time_offset[end] == offset) ++end;
    } else {
      end = r.npix;
    }
    const RunChoice c = choice_at(r, offset, selection, want_plain, want_ozone);
    if (!runs.empty() && runs.back().choice == c && runs.back().end == begin) {
      runs.back().end = end;
    } else {
      runs.push_back({begin, end, c});
    }
    begin = end;
  }
  return runs;
}

}  // namespace metoz::context
