// gregor and julian_: the calendar conversions by address.
#include "abi/exported.hpp"
#include "common/calendar.hpp"
#include "metoz.h"

// For day 60 of 2000 the result is month 2 with 31 days before it, so mday becomes 29; a day of 0
// or less gives January and an mday equal to day.
extern "C" METOZ_API void gregor(int16_t day, int16_t year, int16_t *month, int16_t *mday) {
  metoz::exported::call_void("gregor", [&] {
    const metoz::MonthOfDay m = metoz::month_of_day(day, year);
    *month = m.month;
    *mday = static_cast<int16_t>(day - m.days_before);
  });
}

extern "C" METOZ_API void julian_(const double *date_time, double *jday) {
  metoz::exported::call_void("julian_",
                             [&] { *jday = metoz::julian_day(date_time[0], date_time[1]); });
}
