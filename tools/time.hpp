// Instants as the library takes them, read from and written as ISO 8601, and
// spans of time.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

// An instant as the library takes it.
struct Instant {
  int16_t year = 0;
  int16_t day = 0;   // day of year, 1 = 1 January
  int32_t msec = 0;  // milliseconds of the day
};

// ISO 8601 calendar or ordinal date with an optional time of day:
// YYYY-MM-DD, YYYY-DDD, followed by THH:MM, THH:MM:SS or THH:MM:SS.sss and an
// optional Z (UTC) or offset east of UTC (+HH:MM, +HHMM, +HH, or with '-'),
// which is taken off to give the instant in UTC.  Years 1901 to 2099 (of the
// instant in UTC).  Throws UsageError.
Instant parse_time(const std::string &text);
// Day of year of a calendar date (every year divisible by 4 is a leap year,
// exact for 1901-2099) and back.
int day_of_year(int year, int month, int mday);
void month_day(int year, int doy, int *month, int *mday);
// "2024-03-15T03:00:00.000Z"
std::string format_instant(int year, int doy, int32_t msec);
// A span of time in seconds: a number of seconds, 0 or more, optionally
// followed by s, m or h (600, 600s, 90m, 1.5h).  Throws UsageError naming
// `option`.
double parse_duration(const std::string &option, const std::string &text);

}  // namespace tool
