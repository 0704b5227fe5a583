// Day of year to month, shared by the request entry, the file times, the
// bracketing, the ozone correction and gregor.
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

}  // namespace metoz
