#include "context/instant.hpp"

#include <cmath>

#include "common/calendar.hpp"

namespace metoz::context {
namespace {

// The context counts civil years (1900 and 2100 have 365 days).
int32_t days_in_year(int32_t year) { return civil_days_in_year(year); }

}  // namespace

CalendarInstant offset_instant(int32_t year, int32_t day, int32_t msec, double offset_seconds) {
  CalendarInstant t{year, day, msec, 0.0};
  if (offset_seconds == 0.0) return t;
  double total = static_cast<double>(msec) + offset_seconds * 1000.0;
  // Offsets of whole milliseconds given in seconds (0.001, 147.7) are not
  // exact in binary: within a nanosecond of a whole millisecond is one.
  if (std::fabs(total - std::round(total)) < 1e-6) total = std::round(total);
  const double whole = std::floor(total);
  t.fraction = total - whole;
  const DaysAndMs split = split_days(static_cast<int64_t>(whole));
  t.msec = static_cast<int32_t>(split.ms);
  int64_t d = day + split.days;
  int32_t y = year;
  while (d > days_in_year(y)) d -= days_in_year(y++);
  while (d < 1) d += days_in_year(--y);
  t.year = y;
  t.day = static_cast<int32_t>(d);
  return t;
}

double julian_of(const CalendarInstant &t) {
  const double jd = instant_jd(static_cast<int16_t>(t.year), static_cast<int16_t>(t.day), t.msec);
  return t.fraction == 0.0 ? jd : jd + t.fraction / static_cast<double>(kDayMs);
}

int month_of(const CalendarInstant &t) {
  return civil_month_of_day(static_cast<int16_t>(t.day), static_cast<int16_t>(t.year)).month;
}

}  // namespace metoz::context
