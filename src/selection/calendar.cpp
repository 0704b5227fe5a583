/*
 * Converts a day of the year to month and day, and a packed decimal date and time to a Julian day.
 * month_of_day searches tables of the days before each month, and gregor subtracts the count it
 * returns. julian_ splits the digits with trunc_to_i32, then counts days from 1900. Both exported
 * routines run their bodies through exported::call_void.
 */
#include "selection/calendar.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "metoz.h"
#include "request/exported.hpp"

namespace metoz {

// Days of the year before the first day of each month, January first.
constexpr std::array<int32_t, 12> kCommonStarts = {0,   31,  59,  90,  120, 151,
                                                   181, 212, 243, 273, 304, 334};
constexpr std::array<int32_t, 12> kLeapStarts = {0,   31,  60,  91,  121, 152,
                                                 182, 213, 244, 274, 305, 335};

MonthOfDay month_of_day(int16_t day, int16_t year) {
  const auto &starts = is_leap_year(year) ? kLeapStarts : kCommonStarts;
  if (day > starts[11]) return {12, starts[11]};
  // For day 60 of 2024, 60 is not below 60 but 31 is, so the result is month 2 with 31 days before
  // it.
  for (int k = 10; k >= 0; --k) {
    if (starts[k] < day) return {static_cast<int16_t>(k + 1), starts[k]};
  }
  // Reached only for days of 0 or less.
  return {1, 0};
}

int32_t trunc_to_i32(double value) {
  // Casting NaN or an out-of-range double to an integer is undefined, so such values become 0 or
  // the nearest limit.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace metoz

namespace {

void gregor_body(int16_t day, int16_t year, int16_t *month, int16_t *mday) {
  const metoz::MonthOfDay m = metoz::month_of_day(day, year);
  *month = m.month;
  *mday = static_cast<int16_t>(day - m.days_before);
}

void julian_body(const double *date_time, double *jday) {
  using metoz::trunc_to_i32;
  const double d = date_time[0];
  const double h = date_time[1];
  // 64-bit sums keep absurd dates from overflowing; real dates are unaffected.
  const int64_t yy = trunc_to_i32(d * 0.0001 - 1900);
  const int64_t mm = trunc_to_i32((d * 0.01 - 190000) - 100.0 * static_cast<double>(yy));
  const int64_t dd = trunc_to_i32(((d - 19000000) - 10000.0 * static_cast<double>(yy)) -
                                  100.0 * static_cast<double>(mm));
  const int64_t hh = trunc_to_i32(h * 0.0001);
  const int64_t mi = trunc_to_i32(h * 0.01 - 100.0 * static_cast<double>(hh));
  const double ss = (h - 10000.0 * static_cast<double>(hh)) - 100.0 * static_cast<double>(mi);

  // For 1 January 2000 at noon, yy is 100 and n is 36500 + 24 = 36524; day_count is the same, and
  // 2415020.5 + 36524 + 0.5 gives 2451545.0.
  int64_t n = 365 * yy + (yy - 1) / 4;
  if (mm != 1) {
    n += (mm >= 1 && mm <= 12) ? metoz::kCommonStarts[static_cast<std::size_t>(mm - 1)] : 31;
    if (yy % 4 == 0 && mm > 2) n += 1;
  }
  const int64_t day_count = dd + n - 1;
  *jday = ((static_cast<double>(day_count) + 2415020.5) + static_cast<double>(hh) / 24.0 +
           static_cast<double>(mi) / 1440.0) +
          ss / 86400.0;
}

}  // namespace

extern "C" METOZ_API void gregor(int16_t day, int16_t year, int16_t *month, int16_t *mday) {
  metoz::exported::call_void("gregor", [&] { gregor_body(day, year, month, mday); });
}

extern "C" METOZ_API void julian_(const double *date_time, double *jday) {
  metoz::exported::call_void("julian_", [&] { julian_body(date_time, jday); });
}
