// Units as the common producers write them, converted into the library's;
// CF time units and calendars turned into the library's Julian days.
#include <gtest/gtest.h>

#include <string>

#include "formats_expect.hpp"
#include "metoz.h"
#include "sources/cf/cf_time.hpp"
#include "sources/cf/units.hpp"

namespace {

using formats_test::julian_of;
using metoz::formats::civil_time;
using metoz::formats::iso8601;
using metoz::formats::library_julian;
using metoz::formats::parse_time_axis;
using metoz::formats::unit_conversion;

// Multiplies before dividing, the order in which the pair of factors is meant to be applied:
// 101325 Pa with multiply 1 and divide 100 gives 1013.25. When there is no conversion the check
// here fails and NAN comes back, which fails the caller's comparison as well, because NaN is near
// nothing.
double convert(int param, const char *unit, double value) {
  const auto c = unit_conversion(param, unit);
  EXPECT_TRUE(c.has_value()) << param << " " << unit;
  return c ? value * c->multiply / c->divide : NAN;
}

// First in this file, so that it sees the unit database being read.
TEST(Units, DatabaseReadSilently) {
  // Both captures have to start before the first unit_conversion of the process, since a message
  // printed while the database loads would otherwise be missed. googletest runs tests in the order
  // of their definition unless told to shuffle.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(unit_conversion(METOZ_PRESS, "mbar").has_value());
  // Fetching the captured text also ends the capture, so both streams are fetched even if the
  // first comparison fails.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A reduction by a whole number stays a division by it, so that a file in Pa
// gives the bits a division by 100 gives.
TEST(Units, WholeReductionsDivide) {
  // 0.01 has no exact binary form, so multiplying by it can differ from dividing by 100 in the
  // last bit. That is why the two factors are kept apart and compared exactly here, without a
  // tolerance.
  const auto pa = unit_conversion(METOZ_PRESS, "Pa");
  ASSERT_TRUE(pa.has_value());
  EXPECT_EQ(pa->multiply, 1.0);
  EXPECT_EQ(pa->divide, 100.0);
}

// The factor depends on the parameter as well as on the unit text: "mm" leaves 21.5 of
// METOZ_P_WATER unchanged but turns 3.0 of METOZ_OZONE into 300. Blanks around a unit, as in " m/s
// ", do not matter.
TEST(Units, ConvertedIntoTheLibrarysUnits) {
  const struct {
    int param;
    const char *unit;
    double file_value;
    double library_value;
  } cases[] = {
      {METOZ_Z_WIND, "m s**-1", 3.5, 3.5},
      {METOZ_M_WIND, "m s-1", -2.25, -2.25},
      {METOZ_Z_WIND, " m/s ", 1.0, 1.0},
      {METOZ_PRESS, "Pa", 101325.0, 1013.25},
      {METOZ_PRESS, "hPa", 1013.25, 1013.25},
      {METOZ_P_WATER, "kg m**-2", 21.5, 21.5},
      {METOZ_P_WATER, "kg m-2", 21.5, 21.5},
      {METOZ_P_WATER, "kg/m2", 21.5, 21.5},
      {METOZ_OZONE, "DU", 300.0, 300.0},
      {METOZ_OZONE, "Dobsons", 300.0, 300.0},
      {METOZ_OZONE, "kg m**-2", 300 * 2.1415e-5, 300.0},
      {METOZ_OZONE, "kg m-2", 2.1415e-5, 1.0},
      {METOZ_OZONE, "mol m-2", 300 * 4.4615e-4, 300.0},
      {METOZ_OZONE, "mol m**-2", 4.4615e-4, 1.0},
      {METOZ_OZONE, "m", 3e-3, 300.0},
      {METOZ_REL_HUM, "%", 55.0, 55.0},
      {METOZ_REL_HUM, "1", 0.55, 55.0},
      // Spellings of producers' files.
      {METOZ_PRESS, "mbar", 1013.25, 1013.25},
      {METOZ_PRESS, "millibars", 990.0, 990.0},
      {METOZ_PRESS, "kPa", 101.325, 1013.25},
      {METOZ_Z_WIND, "km h-1", 36.0, 10.0},
      {METOZ_P_WATER, "kg m^-2", 21.5, 21.5},
      {METOZ_P_WATER, "mm", 21.5, 21.5},
      {METOZ_P_WATER, "cm", 2.15, 21.5},
      {METOZ_OZONE, "Dobson units", 287.0, 287.0},
      {METOZ_OZONE, "dobson", 287.0, 287.0},
      {METOZ_OZONE, "Dobson", 287.0, 287.0},
      {METOZ_OZONE, "mmol m-2", 300 * 0.44615, 300.0},
      {METOZ_OZONE, "mm", 3.0, 300.0},
      {METOZ_REL_HUM, "percent", 55.0, 55.0},
  };
  for (const auto &c : cases) {
    // The tolerance is relative, to allow for rounding in the factors. The fabs keeps it positive
    // for the negative wind, and a row expecting 0 would have to match exactly.
    EXPECT_NEAR(convert(c.param, c.unit, c.file_value), c.library_value,
                1e-12 * std::fabs(c.library_value))
        << c.param << " \"" << c.unit << "\"";
  }
}

// A refusal is an empty result, never a factor of 1. Blank and empty units are refused for
// METOZ_REL_HUM although "1" is accepted as a fraction, so a missing unit is not read as a
// dimensionless one.
TEST(Units, NeverGuessed) {
  const struct {
    int param;
    const char *unit;
  } cases[] = {
      {METOZ_PRESS, "m s-1"},  // a unit of another parameter
      {METOZ_Z_WIND, "Pa"},
      {METOZ_PRESS, "mbar hPa"},
      {METOZ_PRESS, "K"},
      {METOZ_P_WATER, "kg m-3"},
      {METOZ_REL_HUM, "kg kg-1"},  // specific humidity is no fraction of saturation
      {METOZ_REL_HUM, "g kg**-1"},
      {METOZ_REL_HUM, "   "},
      {METOZ_OZONE, "1"},
      {METOZ_REL_HUM, "percent of something"},
      {METOZ_REL_HUM, ""},
      {METOZ_OZONE, "kg m-3"},
      {7, "DU"},  // no such parameter
  };
  for (const auto &c : cases)
    EXPECT_FALSE(unit_conversion(c.param, c.unit).has_value())
        << c.param << " \"" << c.unit << "\"";
}

TEST(CfTime, StepsCountedLikeTheLibrarysInstants) {
  const struct {
    const char *units;
    const char *calendar;
    double value;
    const char *iso;
    // Digits packed into a number, so leading zeros vanish: 13030 is 01:30:30 and 100 is 00:01:00.
    double yyyymmdd, hhmmss;
  } cases[] = {
      {"hours since 1900-01-01 00:00:00.0", "gregorian", 1088742.0, "2024-03-15T06:00:00.000Z",
       20240315, 60000},
      {"hours since 1900-01-01", "", 0.0, "1900-01-01T00:00:00.000Z", 19000101, 0},
      {"minutes since 1980-01-01 00:00:00", "standard", 23248800.0 + 90.5,
       "2024-03-15T01:30:30.000Z", 20240315, 13030},
      {"seconds since 1970-01-01T00:00:00Z", "proleptic_gregorian", 951782400.0,
       "2000-02-29T00:00:00.000Z", 20000229, 0},
      {"days since 2000-1-1 12:00", "Gregorian", 366.25, "2001-01-01T18:00:00.000Z", 20010101,
       180000},
      {"hours since 2024-03-15 06:00:00 +06:00", "standard", 0.0, "2024-03-15T00:00:00.000Z",
       20240315, 0},
      // GFS netCDF's unsigned zone.
      {"seconds since 1970-01-01 00:00:00.0 0:00", "", 1710460800.0, "2024-03-15T00:00:00.000Z",
       20240315, 0},
      // MERRA-2's hourly means, stamped at half past.
      {"minutes since 2024-03-15 00:30:00", "", 60.0, "2024-03-15T01:30:00.000Z", 20240315, 13000},
      {"hours since 2024-03-01", "standard", -24.0, "2024-02-29T00:00:00.000Z", 20240229, 0},
      // 1900 and 2100 are no leap years in the Gregorian calendar.  Steps
      // count civil days: 1 March is the 60th day of the year, which the
      // library's own dates (with a 29 February in those years) name 29
      // February; 31 December is its 30 December.
      {"days since 1900-02-28", "standard", 1.0, "1900-03-01T00:00:00.000Z", 19000229, 0},
      {"days since 1900-02-28", "standard", 306.5, "1900-12-31T12:00:00.000Z", 19001230, 120000},
      {"days since 2100-02-28", "standard", 1.0, "2100-03-01T00:00:00.000Z", 21000229, 0},
      {"days since 1901-01-01", "standard", -0.5, "1900-12-31T12:00:00.000Z", 19001230, 120000},
      {"days since 1500-01-01", "proleptic_gregorian", 146462.0, "1901-01-01T00:00:00.000Z",
       19010101, 0},
      {"seconds since 2024-03-15 00:00:00", "standard", 0.0004, "2024-03-15T00:00:00.000Z",
       20240315, 0},
      {"seconds since 2024-03-15 00:00:00", "standard", 59.9996, "2024-03-15T00:01:00.000Z",
       20240315, 100},
  };
  // The first row traced: 1088742 hours are 45364.25 days, and 45364 days after 1900-01-01 is
  // 2024-03-15, with the quarter day giving 06:00. A zone in the units is taken off the start, so
  // 06:00 at +06:00 counts from 00:00. Results are rounded to milliseconds with a carry: 59.9996 s
  // becomes 00:01:00.000, while 0.0004 s vanishes.
  for (const auto &c : cases) {
    std::string why;
    const auto axis = parse_time_axis(c.units, c.calendar, &why);
    // Stops the test here because the axis is dereferenced next; the reason for the refusal goes
    // into the failure text.
    ASSERT_TRUE(axis.has_value()) << c.units << ": " << why;
    const auto t = civil_time(*axis, c.value);
    ASSERT_TRUE(t.has_value()) << c.units;
    EXPECT_EQ(iso8601(*t), c.iso) << c.units << " " << c.value;
    // Compared without a tolerance, so that a file's step and the same instant given as a library
    // date are one and the same Julian day.
    EXPECT_EQ(library_julian(*t), julian_of(c.yyyymmdd, c.hhmmss)) << c.units << " " << c.value;
  }
}

// An unknown unit, a wrong keyword, a month 13 and trailing text all give the same message, which
// quotes the whole unit text. The start in 1500 is refused only for its calendar: the same start
// with "proleptic_gregorian" is accepted in the test above.
TEST(CfTime, UnitsAndCalendarsRefused) {
  const struct {
    const char *units;
    const char *calendar;
    const char *why;
  } cases[] = {
      {"hours since 1900-01-01", "noleap",
       "calendar \"noleap\" is not one the library counts in (standard, gregorian, "
       "proleptic_gregorian)"},
      {"hours since 1900-01-01", "360_day",
       "calendar \"360_day\" is not one the library counts in (standard, gregorian, "
       "proleptic_gregorian)"},
      {"hours since 1900-01-01", "julian",
       "calendar \"julian\" is not one the library counts in (standard, gregorian, "
       "proleptic_gregorian)"},
      {"fortnights since 1900-01-01", "",
       "time unit \"fortnights since 1900-01-01\" is not "
       "\"<unit> since <date>\""},
      {"hours after 1900-01-01", "",
       "time unit \"hours after 1900-01-01\" is not "
       "\"<unit> since <date>\""},
      {"hours since 1900-13-01", "",
       "time unit \"hours since 1900-13-01\" is not "
       "\"<unit> since <date>\""},
      {"hours since 1900-01-01 00:00 and more", "",
       "time unit \"hours since 1900-01-01 00:00 and more\" is not \"<unit> since <date>\""},
      {"days since 1500-01-01", "standard",
       "time unit \"days since 1500-01-01\" counts from before the Gregorian calendar began, in "
       "a mixed calendar"},
  };
  for (const auto &c : cases) {
    // A fresh string for each row, so that a message left by an earlier row cannot satisfy the
    // comparison.
    std::string why;
    EXPECT_FALSE(parse_time_axis(c.units, c.calendar, &why).has_value()) << c.units;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
