#include "context/instant.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/calendar.hpp"

namespace metoz::context {
namespace {

constexpr int64_t kDayMs = 86400000;

// The context counts civil years (1900 and 2100 have 365 days).
int32_t days_in_year(int32_t year) { return civil_days_in_year(year); }

// Whole days and the milliseconds left (0 .. a day), rounding down.
struct DaysAndMs {
  int64_t days, ms;
};
DaysAndMs split_days(int64_t ms) {
  DaysAndMs d{ms / kDayMs, ms % kDayMs};
  if (d.ms < 0) {
    d.ms += kDayMs;
    --d.days;
  }
  return d;
}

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

std::string iso8601(double julian_day) {
  // Days and milliseconds since 1 January 1900, Julian day 2415020.5: the
  // context's Julian days count civil days.
  const double ms_total = std::round((julian_day - 2415020.5) * static_cast<double>(kDayMs));
  if (!std::isfinite(ms_total) || std::fabs(ms_total) > 1e15) return "(no valid instant)";
  const DaysAndMs split = split_days(static_cast<int64_t>(ms_total));
  const int64_t ms = split.ms;
  using namespace std::chrono;
  const year_month_day date{sys_days{year{1900} / January / 1} + std::chrono::days{split.days}};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return text;
}

}  // namespace metoz::context
