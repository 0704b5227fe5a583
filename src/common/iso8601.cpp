/*
 * Both overloads produce the same text form: the Julian day version turns its day count into a
 * civil date plus milliseconds of that day, and passes these to the version that formats them.
 */
#include "common/iso8601.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/calendar.hpp"

namespace metoz {

std::string iso8601(int64_t year, int month, int day, int64_t msec) {
  char text[64];
  // Hours are not reduced modulo 24, so 86400000 ms prints as 24:00:00.000; 10800000 prints as
  // 03:00:00.000.
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(year), month, day, static_cast<long long>(msec / 3600000),
                static_cast<long long>(msec / 60000 % 60), static_cast<long long>(msec / 1000 % 60),
                static_cast<long long>(msec % 1000));
  return text;
}

std::string iso8601(double julian_day) {
  // Days and milliseconds since 1 January 1900, Julian day 2415020.5.
  const double ms_total = std::round((julian_day - 2415020.5) * static_cast<double>(kDayMs));
  // Tested before the cast, because converting NaN, an infinity or a value too large for int64_t
  // is undefined behaviour.
  if (!std::isfinite(ms_total) || std::fabs(ms_total) > 1e15) return "(no valid instant)";
  const DaysAndMs split = split_days(static_cast<int64_t>(ms_total));
  using namespace std::chrono;
  const year_month_day date{sys_days{year{1900} / January / 1} + std::chrono::days{split.days}};
  return iso8601(static_cast<int>(date.year()),
                 static_cast<int>(static_cast<unsigned>(date.month())),
                 static_cast<int>(static_cast<unsigned>(date.day())), split.ms);
}

}  // namespace metoz
