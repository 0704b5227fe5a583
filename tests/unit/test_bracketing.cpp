// The choice of the two files that bracket the requested instant, and their
// time-offset pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "files.hpp"
#include "metoz.h"
#include "temp_dir.hpp"
#include "time_units.hpp"

namespace {

constexpr int16_t kPress = 2;
constexpr int16_t kOzone = 4;
using support::kHour;
constexpr double kTol = 1e-8;              // days; Julian days near 2.46e6 hold ~5e-10
constexpr double kMsDay = 1.0 / 86400000;  // a millisecond, in days

struct Time {
  int16_t year, day;
  int32_t msec;
};

// A file whose period runs from `from` to `to`.
void write_period(const std::string &path, Time from, Time to) {
  fixture::NrtOptions o;
  o.nlat = 2;
  o.nlon = 2;
  o.geom = {1.0f, 1.0f, 0.0f, 0.0f};
  o.start_year = from.year;
  o.start_day = from.day;
  o.start_msec = from.msec;
  o.end_year = to.year;
  o.end_day = to.day;
  o.end_msec = to.msec;
  o.parms = {kPress};
  fixture::write_nrt(path, o);
}

// The outputs of one set_files call, prefilled with values it never writes.
struct Choice {
  int32_t result = 99;
  char file1[255] = "unset";
  char file2[255] = "unset";
  double dt1[2] = {-9, -9};
  double dt2[2] = {-9, -9};
  int32_t toms_flag = 99;
};

Choice choose(int16_t parm, Time t, int16_t eday, const std::string &f1, const std::string &f2,
              const std::string &f3) {
  Choice c;
  c.result = set_files(parm, t.year, t.day, eday, t.msec, f1.c_str(), f2.c_str(), f3.c_str(),
                       c.file1, c.file2, c.dt1, c.dt2, &c.toms_flag);
  return c;
}

class Bracketing : public testing::Test {
 protected:
  fixture::TempDir dir;
  std::string path(const char *name) { return dir.path(name); }
};

// Instantaneous analyses (start equal to end) at 00:00, 06:00 and 12:00 of
// day 100 of 2023 (Julian day 2460044.5).
TEST_F(Bracketing, ConsecutiveInstantaneousAnalyses) {
  const std::string a = path("a.hdf"), b = path("b.hdf"), c = path("c.hdf");
  write_period(a, {2023, 100, 0}, {2023, 100, 0});
  write_period(b, {2023, 100, 6 * kHour}, {2023, 100, 6 * kHour});
  write_period(c, {2023, 100, 12 * kHour}, {2023, 100, 12 * kHour});

  struct Case {
    const char *name;
    int32_t msec;
    const std::string *file1;
    const std::string *file2;
    double dt1, dt2;
  };
  const Case cases[] = {
      {"at_first", 0, &a, &b, 0.0, 0.25},
      // The second file's offset is negative and kept as its magnitude.
      {"between_first_and_second", 90 * 60000, &a, &b, 0.0625, 0.1875},
      {"a_millisecond_before_second", 6 * kHour - 1, &a, &b, 0.25 - kMsDay, kMsDay},
      // At the second analysis's instant, the pair a moment later takes.
      {"exactly_second", 6 * kHour, &b, &c, 0.0, 0.25},
      {"a_millisecond_after_second", 6 * kHour + 1, &b, &c, kMsDay, 0.25 - kMsDay},
      {"between_second_and_third", 9 * kHour, &b, &c, 0.125, 0.125},
      {"at_third", 12 * kHour, &b, &c, 0.25, 0.0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const Choice r = choose(kPress, {2023, 100, k.msec}, 100, a, b, c);
    ASSERT_EQ(r.result, 0) << ERR_MSG;
    EXPECT_EQ(r.file1, *k.file1);
    EXPECT_EQ(r.file2, *k.file2);
    EXPECT_NEAR(r.dt1[0], k.dt1, kTol);
    EXPECT_EQ(r.dt1[1], 0.0);
    EXPECT_NEAR(r.dt2[0], k.dt2, kTol);
    EXPECT_EQ(r.dt2[1], 0.0);
    EXPECT_EQ(r.toms_flag, -1);
  }
}

TEST_F(Bracketing, InstantOutsideTheFilesFailsWithItsText) {
  const std::string a = path("a.hdf"), b = path("b.hdf"), c = path("c.hdf");
  write_period(a, {2023, 100, 0}, {2023, 100, 0});
  write_period(b, {2023, 100, 6 * kHour}, {2023, 100, 6 * kHour});
  write_period(c, {2023, 100, 12 * kHour}, {2023, 100, 12 * kHour});
  char expected[1024];

  // 23:00 of the day before: 2460044.5 - 1/24.
  const Choice before = choose(kPress, {2023, 99, 23 * kHour}, 99, a, b, c);
  EXPECT_EQ(before.result, -1);
  std::snprintf(expected, sizeof expected,
                "set_files: Input time error: \nthe given time %f (in jdays) is less than \n%s "
                "start time of %f",
                2460044.5 - 1.0 / 24, a.c_str(), 2460044.5);
  EXPECT_STREQ(ERR_MSG, expected);
  EXPECT_EQ(before.toms_flag, 99);
  EXPECT_EQ(before.dt1[0], -9);
  EXPECT_EQ(before.dt2[0], -9);

  // One millisecond after the third file.
  const Choice after = choose(kPress, {2023, 100, 12 * kHour + 1}, 100, a, b, c);
  EXPECT_EQ(after.result, -1);
  std::snprintf(expected, sizeof expected,
                "set_files: Input time error: \nthe given time %f (in jdays) is greater than %s "
                "\nend time of %f",
                2460045.0 + 0.001 / 86400, c.c_str(), 2460045.0);
  EXPECT_STREQ(ERR_MSG, expected);
  EXPECT_EQ(after.toms_flag, 99);
  EXPECT_EQ(after.dt1[0], -9);
  EXPECT_EQ(after.dt2[0], -9);
}

// No time check at all when the same file is named three times, nor in the
// second choice when the second and third names are the same.
TEST_F(Bracketing, RepeatedNamesSkipTheTimeChecks) {
  const std::string a = path("a.hdf"), b = path("b.hdf");
  write_period(a, {2023, 100, 0}, {2023, 100, 0});
  write_period(b, {2023, 101, 0}, {2023, 101, 0});
  struct Case {
    const char *name;
    Time t;
    const std::string *f1, *f2, *f3;
    const std::string *file1, *file2;
    double dt1, dt2;
  };
  const Case cases[] = {
      {"same_file_three_times_long_before", {2020, 1, 0}, &a, &a, &a, &a, &a, 0.0, 0.0},
      {"same_file_three_times_long_after", {2025, 1, 0}, &a, &a, &a, &a, &a, 0.0, 0.0},
      {"second_equals_third_after_its_end", {2023, 103, 0}, &a, &b, &b, &b, &b, 0.0, 0.0},
      // Files 1 and 2 share a period: the first choice takes the second name
      // twice, and the second choice then moves on to the third file.
      {"first_equals_second", {2023, 100, 12 * kHour}, &a, &a, &b, &a, &b, 0.5, 0.5},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    for (int16_t parm : {kPress, kOzone}) {
      SCOPED_TRACE(parm);
      const Choice r = choose(parm, k.t, k.t.day, *k.f1, *k.f2, *k.f3);
      ASSERT_EQ(r.result, 0) << ERR_MSG;
      EXPECT_EQ(r.file1, *k.file1);
      EXPECT_EQ(r.file2, *k.file2);
      EXPECT_NEAR(r.dt1[0], k.dt1, kTol);
      EXPECT_EQ(r.dt1[1], 0.0);
      EXPECT_NEAR(r.dt2[0], k.dt2, kTol);
      EXPECT_EQ(r.dt2[1], 0.0);
      EXPECT_EQ(r.toms_flag, -1);
    }
  }
}

// Files that each cover a whole day (00:00 to 23:59:59.999).
TEST_F(Bracketing, FilesCoveringPeriods) {
  const std::string a = path("a.hdf"), b = path("b.hdf"), c = path("c.hdf");
  write_period(a, {2023, 100, 0}, {2023, 100, 86399999});
  write_period(b, {2023, 101, 0}, {2023, 101, 86399999});
  write_period(c, {2023, 102, 0}, {2023, 102, 86399999});
  struct Case {
    const char *name;
    Time t;
    const std::string *file1, *file2;
    double dt1, dt2;
  };
  const Case cases[] = {
      {"inside_first", {2023, 100, 12 * kHour}, &a, &b, 0.5, 0.5},
      {"inside_second", {2023, 101, 12 * kHour}, &a, &c, 1.5, 0.5},
      // A period's start is inside it: files of periods keep the first and
      // third file there, unlike analyses of an instant.
      {"at_second_start", {2023, 101, 0}, &a, &c, 1.0, 1.0},
      {"inside_third", {2023, 102, 6 * kHour}, &b, &c, 1.25, 0.25},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const Choice r = choose(kPress, k.t, k.t.day, a, b, c);
    ASSERT_EQ(r.result, 0) << ERR_MSG;
    EXPECT_EQ(r.file1, *k.file1);
    EXPECT_EQ(r.file2, *k.file2);
    EXPECT_NEAR(r.dt1[0], k.dt1, kTol);
    EXPECT_NEAR(r.dt2[0], k.dt2, kTol);
  }
}

// A time of day before noon belongs to eday when it differs from day; an
// eday below day starts a new year.
TEST_F(Bracketing, SecondDayBeforeNoon) {
  const std::string y23 = path("y23.hdf"), jan1 = path("jan1.hdf"), jan1b = path("jan1b.hdf");
  write_period(y23, {2023, 365, 0}, {2023, 365, 0});
  write_period(jan1, {2024, 1, 0}, {2024, 1, 0});
  write_period(jan1b, {2024, 1, 6 * kHour}, {2024, 1, 6 * kHour});
  const std::string d100 = path("d100.hdf"), d101 = path("d101.hdf"), d102 = path("d102.hdf");
  write_period(d100, {2023, 100, 0}, {2023, 100, 0});
  write_period(d101, {2023, 101, 0}, {2023, 101, 0});
  write_period(d102, {2023, 102, 0}, {2023, 102, 0});

  struct Case {
    const char *name;
    Time t;
    int16_t eday;
    const std::string *f1, *f2, *f3;
    const std::string *file1, *file2;
    double dt1, dt2;
  };
  // clang-format off
  const Case cases[] = {
      // 1 January 2024 01:00.
      {"day_365_eday_1_morning_is_next_year", {2023, 365, kHour}, 1, &y23, &jan1, &jan1b, &jan1, &jan1b, 1.0 / 24, 5.0 / 24},
      // 31 December 2023 13:53:20.
      {"day_365_eday_1_afternoon_stays",
       {2023, 365, 50000000},
       1,
       &y23,
       &jan1,
       &jan1b,
       &y23,
       &jan1,
       50000000 / 86400000.0,
       1 - 50000000 / 86400000.0},
      {"day_100_eday_101_last_morning_ms",
       {2023, 100, 43199999},
       101,
       &d100,
       &d101,
       &d102,
       &d101,
       &d102,
       43199999 / 86400000.0,
       1 - 43199999 / 86400000.0},
      {"day_100_eday_101_noon_stays", {2023, 100, 43200000}, 101, &d100, &d101, &d102, &d100, &d101, 0.5, 0.5},
      {"day_100_eday_101_afternoon_stays",
       {2023, 100, 50000000},
       101,
       &d100,
       &d101,
       &d102,
       &d100,
       &d101,
       50000000 / 86400000.0,
       1 - 50000000 / 86400000.0},
      {"eday_equal_to_day", {2023, 101, kHour}, 101, &d100, &d101, &d102, &d101, &d102, 1.0 / 24, 23.0 / 24},
  };
  // clang-format on
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const Choice r = choose(kPress, k.t, k.eday, *k.f1, *k.f2, *k.f3);
    ASSERT_EQ(r.result, 0) << ERR_MSG;
    EXPECT_EQ(r.file1, *k.file1);
    EXPECT_EQ(r.file2, *k.file2);
    EXPECT_NEAR(r.dt1[0], k.dt1, kTol);
    EXPECT_NEAR(r.dt2[0], k.dt2, kTol);
  }
}

// Daily maps from midnight to midnight; the midpoint of a map's period is
// noon at longitude 0 and the offset changes by 1/360 day per degree.
TEST_F(Bracketing, DailyOzoneMapsGetLongitudeDependentOffsets) {
  // Bare names, so that no marker can come from the directory's name.
  std::filesystem::current_path(dir.dir);
  const std::string toms = "d100_TOMS.hdf", omi = "d101_OMI.hdf", omi2 = "d102_OMI.hdf",
                    plain = "d101_plain.hdf", lower = "d101_omi.hdf";
  write_period(toms, {2023, 100, 0}, {2023, 101, 0});
  for (const auto *p : {&omi, &plain, &lower}) write_period(*p, {2023, 101, 0}, {2023, 102, 0});
  write_period(omi2, {2023, 102, 0}, {2023, 103, 0});

  struct Case {
    const char *name;
    int16_t parm;
    Time t;
    const std::string *f1, *f2, *f3;
    int32_t toms_flag;
    double dt1[2], dt2[2];
  };
  constexpr double kPerDegree = 1.0 / 360;
  // clang-format off
  const Case cases[] = {
      // 18:00 on day 100: after the first map's midpoint, before the second's.
      {"ozone_toms_and_omi", kOzone, {2023, 100, 18 * kHour}, &toms, &omi, &omi2, 0, {0.25, kPerDegree}, {-0.75, kPerDegree}},
      {"ozone_first_and_third", kOzone, {2023, 101, 18 * kHour}, &toms, &omi, &omi2, 0, {1.25, kPerDegree}, {-0.75, kPerDegree}},
      // Chosen (second, third): the first pair comes from the second file.
      {"ozone_second_and_third", kOzone, {2023, 102, 6 * kHour}, &toms, &omi, &omi2, 0, {0.75, kPerDegree}, {-0.25, kPerDegree}},
      {"same_names_other_parameter", kPress, {2023, 100, 18 * kHour}, &toms, &omi, &omi2, -1, {0.75, 0}, {0.25, 0}},
      {"second_name_without_marker", kOzone, {2023, 100, 18 * kHour}, &toms, &plain, &omi2, -1, {0.75, 0}, {0.25, 0}},
      {"markers_are_case_sensitive", kOzone, {2023, 100, 18 * kHour}, &toms, &lower, &omi2, -1, {0.75, 0}, {0.25, 0}},
  };
  // clang-format on
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const Choice r = choose(k.parm, k.t, k.t.day, *k.f1, *k.f2, *k.f3);
    ASSERT_EQ(r.result, 0) << ERR_MSG;
    EXPECT_EQ(r.toms_flag, k.toms_flag);
    EXPECT_NEAR(r.dt1[0], k.dt1[0], kTol);
    EXPECT_NEAR(r.dt1[1], k.dt1[1], 1e-12);
    EXPECT_NEAR(r.dt2[0], k.dt2[0], kTol);
    EXPECT_NEAR(r.dt2[1], k.dt2[1], 1e-12);
  }
}

TEST_F(Bracketing, FailedTimeLookupWritesNothing) {
  const std::string a = path("a.hdf"), b = path("b.hdf"), absent = path("absent.hdf");
  write_period(a, {2023, 100, 0}, {2023, 100, 0});
  write_period(b, {2023, 101, 0}, {2023, 101, 0});
  const Choice r = choose(kPress, {2023, 100, kHour}, 100, a, b, absent);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- SDstart failed on " + absent);
  EXPECT_STREQ(r.file1, "unset");
  EXPECT_STREQ(r.file2, "unset");
  EXPECT_EQ(r.dt1[0], -9);
  EXPECT_EQ(r.toms_flag, 99);
}

// A period that ends before it starts cannot bracket anything; left alone it
// could leave the second file unchosen.
TEST_F(Bracketing, ReversedPeriodFailsWithAnInputFileError) {
  const std::string a = path("a.hdf"), b = path("b.hdf"), c = path("c.hdf");
  write_period(a, {2023, 100, 0}, {2023, 100, 0});
  write_period(b, {2023, 101, 12 * kHour}, {2023, 101, 0});
  write_period(c, {2023, 102, 0}, {2023, 102, 0});
  const Choice r = choose(kPress, {2023, 101, 6 * kHour}, 101, a, b, c);
  EXPECT_EQ(r.result, -1);
  const std::string msg = ERR_MSG;
  EXPECT_EQ(msg.rfind("set_files: Input file error: ", 0), 0u) << msg;
  EXPECT_NE(msg.find(b), std::string::npos) << msg;
  EXPECT_STREQ(r.file1, "unset");
  EXPECT_STREQ(r.file2, "unset");
  EXPECT_EQ(r.toms_flag, 99);
}

}  // namespace
