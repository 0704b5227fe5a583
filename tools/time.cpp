// ISO 8601 instants and the calendar of the ancillary files.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "errors.hpp"
#include "time.hpp"

namespace tool {

namespace {

// Converts between ISO 8601 text, calendar dates and the year, day of year and millisecond of day
// held in an Instant. parse_time moves one position through the text with digits and literal, and
// throws UsageError unless the whole text is used up; format_instant goes the other way through
// month_day. Both directions share this table of days before each month, with a row for common and
// one for leap years; the thirteenth entry is the length of the year.
const int kMonthStart[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Enough for 1901 to 2099, where 2000 is a leap year. In 1900 it would be wrong, but parse_time
// refuses that year after its date check.
bool leap(int year) { return year % 4 == 0; }

// Reads exactly n digits at text[pos]; false if they are not there.
bool digits(const std::string &text, size_t &pos, size_t n, int *value) {
  if (pos + n > text.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = text[pos + k];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  // The position moves only once all n digits are read, so a failed call leaves pos and value
  // untouched.
  pos += n;
  *value = v;
  return true;
}

bool literal(const std::string &text, size_t &pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

// For example, 2024-03-15 gives 60 + 15 = 75. The month must be 1 to 12, as it indexes the table
// unchecked.
int day_of_year(int year, int month, int mday) { return kMonthStart[leap(year)][month - 1] + mday; }

void month_day(int year, int doy, int *month, int *mday) {
  const int *start = kMonthStart[leap(year)];
  // Walks back from December to the month whose preceding days are fewer than doy. Day 60 of 2024
  // is not beyond the 60 days before March, so it becomes 29 February.
  int m = 12;
  while (m > 1 && doy <= start[m - 1]) --m;
  *month = m;
  *mday = doy - start[m - 1];
}

std::string format_instant(int year, int doy, int32_t msec) {
  int month = 0, mday = 0;
  month_day(year, doy, &month, &mday);
  const int32_t s = msec / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, mday, s / 3600,
                s / 60 % 60, s % 60, msec % 1000);
  return buf;
}

Instant parse_time(const std::string &text) {
  const UsageError bad("bad time '" + text +
                       "' (ISO 8601: YYYY-MM-DD or YYYY-DDD, optionally followed by "
                       "THH:MM[:SS[.sss]] and Z or an offset from UTC, +HH:MM, +HHMM or +HH)");
  size_t pos = 0;
  int year = 0, month = 0, mday = 0, doy = 0;
  if (!digits(text, pos, 4, &year) || !literal(text, pos, '-')) throw bad;
  // Calendar date YYYY-MM-DD or ordinal date YYYY-DDD.
  const size_t after_year = pos;
  if (digits(text, pos, 2, &month) && literal(text, pos, '-') && digits(text, pos, 2, &mday)) {
    if (month < 1 || month > 12) throw bad;
    const int length = kMonthStart[leap(year)][month] - kMonthStart[leap(year)][month - 1];
    if (mday < 1 || mday > length) throw bad;
    doy = day_of_year(year, month, mday);
  } else {
    pos = after_year;
    if (!digits(text, pos, 3, &doy)) throw bad;
    if (doy < 1 || doy > kMonthStart[leap(year)][12]) throw bad;
  }
  int hour = 0, minute = 0, second = 0, millis = 0, offset_min = 0;
  bool has_offset = false;
  if (literal(text, pos, 'T') || literal(text, pos, ' ')) {
    if (!digits(text, pos, 2, &hour) || !literal(text, pos, ':') || !digits(text, pos, 2, &minute))
      throw bad;
    if (literal(text, pos, ':')) {
      if (!digits(text, pos, 2, &second)) throw bad;
      if (literal(text, pos, '.') || literal(text, pos, ',')) {
        // Fractions beyond the millisecond are dropped.
        size_t start = pos;
        int scale = 100;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
          millis += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start) throw bad;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) throw bad;
    // A local time names its offset east of UTC: +HH:MM, +HHMM or +HH (or
    // the same with '-').
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      const int sign = text[pos++] == '+' ? 1 : -1;
      int oh = 0, om = 0;
      if (!digits(text, pos, 2, &oh)) throw bad;
      if (literal(text, pos, ':')) {
        if (!digits(text, pos, 2, &om)) throw bad;
      } else if (pos < text.size()) {
        if (!digits(text, pos, 2, &om)) throw bad;
      }
      if (oh > 23 || om > 59) throw bad;
      offset_min = sign * (oh * 60 + om);
      has_offset = true;
    }
  }
  if (!has_offset) literal(text, pos, 'Z');
  if (pos != text.size()) throw bad;
  // The local time less its offset is UTC, which may lie on the day before or
  // after the local date.
  int32_t msec = ((hour * 60 + minute - offset_min) * 60 + second) * 1000 + millis;
  if (msec < 0) {
    msec += 86400000;
    if (--doy < 1) doy = kMonthStart[leap(--year)][12];
  } else if (msec >= 86400000) {
    msec -= 86400000;
    if (++doy > kMonthStart[leap(year)][12]) ++year, doy = 1;
  }
  if (year < 1901 || year > 2099)
    throw UsageError("time '" + text + "' lies outside the years 1901 to 2099");
  Instant t;
  t.year = static_cast<int16_t>(year);
  t.day = static_cast<int16_t>(doy);
  t.msec = msec;
  return t;
}

double parse_duration(const std::string &option, const std::string &text) {
  const UsageError bad("--" + option + ": bad duration '" + text +
                       "' (seconds, 0 or more, optionally with s, m or h: 600, 90m, 3h)");
  // Digits with at most one decimal point, then the unit.
  const size_t digits_end = text.find_first_not_of("0123456789.");
  const std::string number_text = text.substr(0, digits_end);
  const std::string unit = digits_end == std::string::npos ? "" : text.substr(digits_end);
  if (number_text.find_first_of("0123456789") == std::string::npos ||
      number_text.find('.') != number_text.rfind('.'))
    throw bad;
  const double number = std::strtod(number_text.c_str(), nullptr);
  double seconds = 0;
  if (unit.empty() || unit == "s") {
    seconds = number;
  } else if (unit == "m") {
    seconds = number * 60;
  } else if (unit == "h") {
    seconds = number * 3600;
  } else {
    throw bad;
  }
  if (!std::isfinite(seconds)) throw bad;
  return seconds;
}

}  // namespace tool
