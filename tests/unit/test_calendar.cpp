// Calendar conversions: encoded date and time to Julian day, day of year to
// month and day of month.
#include <gtest/gtest.h>

#include <cstdint>

#include "metoz.h"

namespace {

struct JulianCase {
  const char *name;
  double date;  // yyyymmdd
  double time;  // hhmmss.sss
  double jday;  // exact double expected
};

// Expected values are the doubles that the day count and the three time terms
// produce when added left to right; hex literals give their exact bits.
const JulianCase kJulianCases[] = {
    {"epoch_1900_01_01", 19000101.0, 0.0, 2415020.5},
    {"noon_2000_01_01", 20000101.0, 120000.0, 2451545.0},
    {"leap_year_march_first", 20240301.0, 0.0, 2460370.5},
    {"common_year_march_first", 20230301.0, 0.0, 2460004.5},
    // 2460310.5 + 86399.999 / 86400
    {"last_millisecond_of_day", 20240101.0, 235959.999, 0x1.2c54bbfffffe7p+21},
    // 1900 is a leap year here: 1 March 1900 is day 61 of the year.
    {"1900_counts_as_leap", 19000301.0, 0.0, 2415080.5},
    {"february_end_1900", 19000228.0, 0.0, 2415078.5},
    {"first_exact_day_1901", 19010101.0, 0.0, 2415385.5},
    {"last_exact_day_2100_02_28", 21000228.0, 0.0, 2488127.5},
    // 2100 counts as leap too, so 1 March 2100 lands one day after the true date.
    {"2100_counts_as_leap", 21000301.0, 0.0, 2488129.5},
    {"december_31st", 20231231.0, 0.0, 2460309.5},
    // A month outside 1..12 adds February's 31 days.
    {"month_13_adds_31_days", 20231301.0, 0.0, 2459976.5},
    // 06:30 on 29 February: 2460369.5 + 0.25 + 30/1440
    {"leap_day_morning", 20240229.0, 63000.0, 0x1.2c568e2aaaaabp+21},
    {"fractional_seconds", 19991231.0, 123456.789, 0x1.2b42c031b3a05p+21},
    {"one_second", 20240301.0, 1.0, 0x1.2c56940006117p+21},
    {"one_millisecond_at_epoch", 19000101.0, 0.001, 0x1.26cd640000019p+21},
};

TEST(Julian, WorkedDatesGiveExactDoubles) {
  for (const auto &c : kJulianCases) {
    SCOPED_TRACE(c.name);
    const double date_time[2] = {c.date, c.time};
    double jday = -1.0;
    julian_(date_time, &jday);
    EXPECT_EQ(jday, c.jday);
  }
}

struct GregorCase {
  const char *name;
  int16_t day;
  int16_t year;
  int16_t month;
  int16_t mday;
};

const GregorCase kGregorCases[] = {
    {"first_day", 1, 2023, 1, 1},
    {"last_of_january", 31, 2023, 1, 31},
    {"first_of_february", 32, 2023, 2, 1},
    {"last_of_february_common", 59, 2023, 2, 28},
    {"leap_day", 60, 2024, 2, 29},
    {"day_60_common_is_march_first", 60, 2023, 3, 1},
    {"day_61_leap_is_march_first", 61, 2024, 3, 1},
    {"1900_is_leap", 60, 1900, 2, 29},
    {"september_first_common", 244, 2023, 9, 1},
    {"day_244_leap_is_august_31st", 244, 2024, 8, 31},
    // 335 is above the common-year start of December (334), not above the
    // leap-year one (335).
    {"day_335_common_is_december_first", 335, 2023, 12, 1},
    {"day_335_leap_is_november_30th", 335, 2024, 11, 30},
    {"day_336_leap_is_december_first", 336, 2024, 12, 1},
    {"last_day_common", 365, 2023, 12, 31},
    {"last_day_leap", 366, 2024, 12, 31},
    // Every day after the start of December stays in December.
    {"day_400_stays_in_december", 400, 2023, 12, 66},
    {"largest_day", 32767, 2023, 12, 32433},
    // Days below 1 fall in January with the day of month equal to the day.
    {"day_0_falls_in_january", 0, 2023, 1, 0},
    {"day_minus_5_falls_in_january", -5, 2023, 1, -5},
    {"day_minus_5_leap_year", -5, 2024, 1, -5},
    {"smallest_day", -32768, 2024, 1, -32768},
};

TEST(Gregor, DayOfYearToMonthAndDay) {
  for (const auto &c : kGregorCases) {
    SCOPED_TRACE(c.name);
    int16_t month = -99, mday = -99;
    gregor(c.day, c.year, &month, &mday);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(mday, c.mday);
  }
}

// Every day of both kinds of year: the month never goes backwards, the day of
// month restarts at 1 exactly when the month changes, and the pair maps back to
// the day through the month-start table.
TEST(Gregor, EveryDayOfTheYearRoundTrips) {
  const int16_t common[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int16_t leap[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  for (int16_t year : {int16_t(2023), int16_t(2024)}) {
    const int16_t *start = (year % 4 == 0) ? leap : common;
    const int16_t last = (year % 4 == 0) ? 366 : 365;
    int16_t prev_month = 1;
    for (int16_t day = 1; day <= last; ++day) {
      SCOPED_TRACE(testing::Message() << "year " << year << " day " << day);
      int16_t month = 0, mday = 0;
      gregor(day, year, &month, &mday);
      ASSERT_GE(month, 1);
      ASSERT_LE(month, 12);
      EXPECT_EQ(start[month - 1] + mday, day);
      EXPECT_GE(mday, 1);
      EXPECT_TRUE(month == prev_month || (month == prev_month + 1 && mday == 1));
      prev_month = month;
    }
    EXPECT_EQ(prev_month, 12);
  }
}

}  // namespace
