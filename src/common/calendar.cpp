/*
 * Converts days of the year to months by cumulative tables, and instants to Julian days.
 * instant_jd takes the month from month_of_day, packs date and time into decimal numbers, and
 * julian_day splits them again by digits. Both of these count every fourth year as leap, and must
 * agree on that; civil_month_of_day differs from month_of_day only in its leap rule.
 */
#include "common/calendar.hpp"

#include <array>

#include "common/conversions.hpp"
#include "metoz.h"

namespace metoz {

// Days of the year before the first day of each month, January first.
constexpr std::array<int32_t, 12> kCommonStarts = {0,   31,  59,  90,  120, 151,
                                                   181, 212, 243, 273, 304, 334};
constexpr std::array<int32_t, 12> kLeapStarts = {0,   31,  60,  91,  121, 152,
                                                 182, 213, 244, 274, 305, 335};

namespace {

MonthOfDay month_in(int16_t day, const std::array<int32_t, 12> &starts) {
  if (day > starts[11]) return {12, starts[11]};
  // The comparison is strict because a start counts the days before the month. Day 60 exceeds 59
  // in a common year and gives 1 March; in a leap year it does not exceed 60, so the search goes
  // on to 31 and gives 29 February.
  for (int k = 10; k >= 0; --k) {
    if (starts[k] < day) return {static_cast<int16_t>(k + 1), starts[k]};
  }
  return {1, 0};
}

}  // namespace

MonthOfDay month_of_day(int16_t day, int16_t year) {
  return month_in(day, is_leap_year(year) ? kLeapStarts : kCommonStarts);
}

MonthOfDay civil_month_of_day(int16_t day, int16_t year) {
  return month_in(day, is_civil_leap_year(year) ? kLeapStarts : kCommonStarts);
}

double julian_day(double date, double time) {
  const double d = date;
  const double h = time;
  // 64-bit sums keep absurd dates from overflowing; real dates are unaffected.
  const int64_t yy = trunc_to_i32(d * 0.0001 - 1900);
  // For 20240315, yy is 124, mm is 3 and dd is 15.
  const int64_t mm = trunc_to_i32((d * 0.01 - 190000) - 100.0 * static_cast<double>(yy));
  const int64_t dd = trunc_to_i32(((d - 19000000) - 10000.0 * static_cast<double>(yy)) -
                                  100.0 * static_cast<double>(mm));
  const int64_t hh = trunc_to_i32(h * 0.0001);
  const int64_t mi = trunc_to_i32(h * 0.01 - 100.0 * static_cast<double>(hh));
  const double ss = (h - 10000.0 * static_cast<double>(hh)) - 100.0 * static_cast<double>(mi);

  // Leap days of the years before yy; the leap day of yy itself is added below, once February is
  // past. For yy 124 this is 45260 + 30.
  int64_t n = 365 * yy + (yy - 1) / 4;
  if (mm != 1) {
    // A month outside 1 to 12 counts 31 days instead of indexing past the table.
    n += (mm >= 1 && mm <= 12) ? kCommonStarts[static_cast<std::size_t>(mm - 1)] : 31;
    if (yy % 4 == 0 && mm > 2) n += 1;
  }
  // 1 January 1900 is day 0, at Julian day 2415020.5. 15 March 2024 is day 45364, which gives
  // 2460384.5.
  const int64_t day_count = dd + n - 1;
  return ((static_cast<double>(day_count) + 2415020.5) + static_cast<double>(hh) / 24.0 +
          static_cast<double>(mi) / 1440.0) +
         ss / 86400.0;
}

double instant_jd(int16_t year, int16_t day, int32_t msec) {
  const MonthOfDay m = month_of_day(day, year);
  // Day 366 of 2023 becomes 32 December, which julian_day counts on into 1 January 2024.
  const int16_t mday = static_cast<int16_t>(day - m.days_before);
  const double date =
      static_cast<double>((static_cast<int32_t>(year) * 100 + m.month) * 100 + mday);
  // 45296789 ms splits into 12 h, 34 min and 56789 ms, packed as 123456.789.
  const int32_t h = msec / 3600000;
  const int32_t r = msec % 3600000;
  const int32_t mi = r / 60000;
  const int32_t ms = r % 60000;
  const double time = static_cast<double>((h * 100 + mi) * 100) + ms / 1000.0;
  return julian_day(date, time);
}

}  // namespace metoz
