// Day of year to month, shared by the request entry, the file times, the
// bracketing, the ozone correction and gregor, and the Julian day of julian_.
#pragma once

#include <cstdint>

namespace metoz {

struct MonthOfDay {
  int16_t month;        // 1..12
  int32_t days_before;  // days of the year before the month's first day
};

// Leap years are the years divisible by 4; there is no century rule.
constexpr bool is_leap_year(int32_t year) { return (year & 3) == 0; }

// Every day after the start of December is in December.  A day below 1 has no
// month in the table; it is taken to be in January (days_before 0), so its
// day of month is the day itself.
MonthOfDay month_of_day(int16_t day, int16_t year);

// The civil (proleptic Gregorian) calendar, in which the context interface
// and the CF readers count, as CF time steps carry their dates: the century
// years not divisible by 400 (1900, 2100) are common years.  From 1900 to
// 2100 a day of the year within the civil year names the same day as the
// library's count of days of the year does (instant_jd); only dates given as
// month and day differ, after February of 1900 and of 2100.
constexpr bool is_civil_leap_year(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
constexpr int32_t civil_days_in_year(int32_t year) { return is_civil_leap_year(year) ? 366 : 365; }

// month_of_day in the civil calendar.
MonthOfDay civil_month_of_day(int16_t day, int16_t year);

// The Julian day of date (yyyymmdd) at time (hhmmss.sss), the form in which
// the time routines have always carried an instant: every Julian day of the
// library is computed through it, so that each keeps the bits it has always
// had.  Dates before 1900 and absurd fields give a defined result.
double julian_day(double date, double time);

// The Julian day of an instant given as year, day of year and milliseconds
// of the day.  The day of month and the hours and minutes are taken as 16-bit
// values, as the time attributes and the request arguments carry them.
double instant_jd(int16_t year, int16_t day, int32_t msec);

inline constexpr int64_t kDayMs = 86400000;

// Whole days and the milliseconds left (0 .. a day), rounding down.
struct DaysAndMs {
  int64_t days, ms;
};
constexpr DaysAndMs split_days(int64_t ms) {
  DaysAndMs d{ms / kDayMs, ms % kDayMs};
  if (d.ms < 0) {
    d.ms += kDayMs;
    --d.days;
  }
  return d;
}

}  // namespace metoz
