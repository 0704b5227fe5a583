// The instants of a request: the requested instant plus each pixel's offset,
// as Julian days of the civil calendar (days of the year of civil years,
// 1900 and 2100 common), and as text for messages.
#pragma once

#include <cstdint>
#include <string>

// Instants in messages: metoz::iso8601.
#include "common/iso8601.hpp"

namespace metoz::context {

// A day of a year and the time of day, with the days and years carried over
// from an offset.
struct CalendarInstant {
  int32_t year = 0;
  int32_t day = 0;      // 1 ..
  int32_t msec = 0;     // 0 .. 86399999
  double fraction = 0;  // milliseconds below msec, 0 <= fraction < 1
};

// The instant `offset_seconds` after year/day/msec.  An offset of whole
// milliseconds (to within a nanosecond) gives an instant whose Julian day has
// exactly the bits of the same instant given without offset.
CalendarInstant offset_instant(int32_t year, int32_t day, int32_t msec, double offset_seconds);

// The Julian day of an instant, computed as the near-real-time selection
// computes the requested instant: for a day within the civil year, the
// civil Julian day.
double julian_of(const CalendarInstant &t);

// The month (1..12) of an instant's civil day.
int month_of(const CalendarInstant &t);

}  // namespace metoz::context
