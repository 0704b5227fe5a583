/*
 * Turns CF time text such as "hours since 1900-01-01" into a reference day and second, and the
 * values counted from it into civil instants and Julian days. parse_time_axis() fills the TimeAxis
 * that civil_time() needs, and the resulting CivilTime goes on to library_julian() or iso8601().
 * The reference day stays a whole number apart from the seconds, so a distant reference date costs
 * the time of day no precision.
 */
#include "sources/cf/cf_time.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/calendar.hpp"
#include "common/iso8601.hpp"
#include "metoz.h"

namespace metoz::formats {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// era-based count: exact for every year).
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years run from 1 March here, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
  // era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March counts as month 0, and the 153 days of each five months from March give the month
  // starts: 1 April is (153 * 1 + 2) / 5 = day 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t *y, int *m, int *d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: 146096 gives year 399, where without it the result would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower() is undefined for negative values other
  // than EOF.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A cursor over the date text.
struct Cursor {
  std::string_view s;
  std::size_t at = 0;

  bool done() const { return at >= s.size(); }
  // The '\0' at the end matches no digit or separator, so take() and number() fail there without a
  // bounds check of their own.
  char peek() const { return done() ? '\0' : s[at]; }
  void skip_blanks() {
    while (!done() && s[at] == ' ') ++at;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++at;
    return true;
  }
  // 1 to max_digits decimal digits.
  bool number(int max_digits, int64_t *out) {
    int n = 0;
    int64_t v = 0;
    // Digits beyond max_digits stay for the next read, which is how "0530" splits into 05 and 30.
    // With no digit at all, the result is 0 and false.
    while (n < max_digits && std::isdigit(static_cast<unsigned char>(peek()))) {
      v = v * 10 + (s[at++] - '0');
      ++n;
    }
    *out = v;
    return n > 0;
  }
};

std::optional<double> unit_seconds(std::string_view word) {
  static const std::array<std::pair<std::string_view, double>, 16> kUnits = {{
      {"seconds", 1.0},
      {"second", 1.0},
      {"secs", 1.0},
      {"sec", 1.0},
      {"s", 1.0},
      {"minutes", 60.0},
      {"minute", 60.0},
      {"mins", 60.0},
      {"min", 60.0},
      {"hours", 3600.0},
      {"hour", 3600.0},
      {"hrs", 3600.0},
      {"hr", 3600.0},
      {"h", 3600.0},
      {"days", 86400.0},
      {"day", 86400.0},
  }};
  // Whole words are compared, already in lower case. Months and years have no entry, so
  // parse_time_axis() refuses them.
  for (const auto &[name, seconds] : kUnits) {
    if (word == name) return seconds;
  }
  if (word == "d") return 86400.0;
  return std::nullopt;
}

// "YYYY-MM-DD[( |T)hh:mm[:ss[.fff]]][ ][Z|UTC|[+|-]hh[:mm]]" (an unsigned
// zone is east of UTC, as GFS's "00:00:00.0 0:00" has it).
bool parse_date(std::string_view text, TimeAxis *axis) {
  Cursor c{text};
  c.skip_blanks();
  int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  double frac = 0.0;
  if (!c.number(4, &y) || !c.take('-') || !c.number(2, &mo) || !c.take('-') || !c.number(2, &d))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  if (c.take('T') || c.take(' ')) {
    c.skip_blanks();
    // A date alone, or one followed directly by a zone as in "2000-01-01 UTC", keeps midnight.
    if (std::isdigit(static_cast<unsigned char>(c.peek()))) {
      if (!c.number(2, &h) || !c.take(':') || !c.number(2, &mi)) return false;
      if (c.take(':')) {
        if (!c.number(2, &sec)) return false;
        if (c.take('.')) {
          double scale = 0.1;
          while (std::isdigit(static_cast<unsigned char>(c.peek()))) {
            frac += (c.s[c.at++] - '0') * scale;
            scale /= 10.0;
          }
        }
      }
    }
  }
  // Hour 24 and second 60 pass and simply add up: 24:00:00 becomes 86400 s, the next midnight.
  if (h > 24 || mi > 59 || sec > 60) return false;
  c.skip_blanks();
  double zone = 0.0;  // seconds east of UTC
  const std::string rest = lower(text.substr(c.at));
  if (rest == "z" || rest == "utc" || rest == "gmt" || rest.empty()) {
    // Moves the cursor to the end, so that the done() test below accepts the text.
    c.at = text.size();
  } else if (c.peek() == '+' || c.peek() == '-' ||
             (c.at > 0 && text[c.at - 1] == ' ' &&
              std::isdigit(static_cast<unsigned char>(c.peek())))) {
    const bool west = c.peek() == '-';
    // Steps over a sign only; for an unsigned "0:00" the cursor is already on the first digit.
    if (!std::isdigit(static_cast<unsigned char>(c.peek()))) ++c.at;
    int64_t zh = 0, zm = 0;
    if (!c.number(2, &zh)) return false;
    if (c.take(':')) {
      if (!c.number(2, &zm)) return false;
    } else {
      c.number(2, &zm);  // "+0530" as well as "+05:30" and "+05"
    }
    zone = (west ? -1.0 : 1.0) * static_cast<double>(zh * 3600 + zm * 60);
    c.skip_blanks();
  }
  if (!c.done()) return false;
  axis->epoch_days = days_from_civil(y, static_cast<int>(mo), static_cast<int>(d));
  // East is positive, so the zone is subtracted to reach UTC: 12:00 +05:30 gives 43200 - 19800 =
  // 23400 s, or 06:30. The result may be negative, as -3600 for 00:00 +01:00.
  axis->epoch_seconds = static_cast<double>(h * 3600 + mi * 60 + sec) + frac - zone;
  return true;
}

}  // namespace

std::optional<TimeAxis> parse_time_axis(std::string_view units, std::string_view calendar,
                                        std::string *why) {
  const std::string cal = lower(calendar);
  if (!cal.empty() && cal != "standard" && cal != "gregorian" && cal != "proleptic_gregorian") {
    *why = "calendar \"" + std::string(calendar) +
           "\" is not one the library counts in (standard, gregorian, proleptic_gregorian)";
    return std::nullopt;
  }
  const std::string text = lower(units);
  const auto since = text.find(" since ");
  std::optional<double> seconds;
  if (since != std::string::npos) {
    const auto first = text.find_first_not_of(' ');
    seconds = unit_seconds(std::string_view(text).substr(first, since - first));
  }
  TimeAxis axis;
  // The date is cut from the text as given because parse_date() takes only a capital 'T'; lower()
  // keeps the length, so `since` fits both strings, and 7 is the length of " since ". When that
  // word is absent, `seconds` is empty and the substr is not evaluated.
  if (!seconds || !parse_date(std::string_view(units).substr(since + 7), &axis)) {
    *why = "time unit \"" + std::string(units) + "\" is not \"<unit> since <date>\"";
    return std::nullopt;
  }
  axis.seconds_per_unit = *seconds;
  if (cal != "proleptic_gregorian" && axis.epoch_days < days_from_civil(1582, 10, 15)) {
    *why = "time unit \"" + std::string(units) +
           "\" counts from before the Gregorian calendar began, in a mixed calendar";
    return std::nullopt;
  }
  return axis;
}

std::optional<CivilTime> civil_time(const TimeAxis &axis, double value) {
  const double seconds = axis.epoch_seconds + value * axis.seconds_per_unit;
  // Some 30 000 years either way: far beyond any step, well inside int64 ms.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
  // Rounded, not cut, so that a product a hair under 3600 s gives 3600000 ms and not 3599999.
  const auto ms = static_cast<int64_t>(std::llround(seconds * 1000.0));
  const DaysAndMs split = split_days(ms);
  CivilTime t;
  civil_from_days(axis.epoch_days + split.days, &t.year, &t.month, &t.day);
  t.msec = split.ms;
  return t;
}

double library_julian(const CivilTime &t) {
  // The civil day of the year, given as the month and day that the
  // library's count of days of the year gives it: the library's Julian day
  // of that date is the civil one (1900 to 2100).
  const auto doy = static_cast<int16_t>(days_from_civil(t.year, t.month, t.day) -
                                        days_from_civil(t.year, 1, 1) + 1);
  const MonthOfDay m = month_of_day(doy, static_cast<int16_t>(t.year));
  const int64_t sec = t.msec / 1000;
  // Date and time are packed as decimal digits, yyyymmdd and hhmmss with the milliseconds as a
  // fraction: 45296789 ms becomes 123456.789.
  const double date_time[2] = {
      static_cast<double>(t.year * 10000 + m.month * 100 + (doy - m.days_before)),
      static_cast<double>((sec / 3600) * 10000 + (sec / 60 % 60) * 100 + sec % 60) +
          static_cast<double>(t.msec % 1000) / 1000.0};
  double jday = 0.0;
  julian_(date_time, &jday);
  return jday;
}

// The call is qualified because the plain name would find this function, which hides the
// four-argument one of the outer namespace.
std::string iso8601(const CivilTime &t) { return metoz::iso8601(t.year, t.month, t.day, t.msec); }

}  // namespace metoz::formats
