// CF time coordinates ("<unit> since <date>") turned into the library's
// Julian days.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace metoz::formats {

struct TimeAxis {
  double seconds_per_unit = 0.0;
  int64_t epoch_days = 0;      // the reference date, days since 1970-01-01 (proleptic Gregorian)
  double epoch_seconds = 0.0;  // its time of day in seconds, time zone removed
};

// Parses a CF time unit and calendar.  Returns nothing and sets `why` when
// the unit cannot be read or the calendar is not standard, gregorian or
// proleptic_gregorian (an empty calendar is standard).  Before 15 October
// 1582 the standard calendar is not the proleptic Gregorian one, so such a
// reference date is refused with it.
std::optional<TimeAxis> parse_time_axis(std::string_view units, std::string_view calendar,
                                        std::string *why);

// A civil instant in the proleptic Gregorian calendar.
struct CivilTime {
  int64_t year = 0;
  int month = 0, day = 0;
  int64_t msec = 0;  // of the day
};

// The instant `value` units after the axis' reference, to the millisecond
// (the finest the library's instants resolve); nothing when it is not
// finite or out of any sensible range.
std::optional<CivilTime> civil_time(const TimeAxis &axis, double value);

// The Julian day of a civil instant of the years 1900 to 2100, counting civil
// days (1900 and 2100 common years), with the bits that instant_jd gives the
// same instant as a day of the year.
double library_julian(const CivilTime &t);

// "YYYY-MM-DDThh:mm:ss.sssZ".
std::string iso8601(const CivilTime &t);

}  // namespace metoz::formats
