// The period of a near-real-time file from its six time attributes, and the
// cache of the last twelve files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files.hpp"
#include "metoz.h"
#include "temp_dir.hpp"

namespace {

using fixture::Attr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A one-parameter file on a tiny grid; only its time attributes matter here.
fixture::NrtOptions period(int16_t sy, int16_t sd, int32_t sms, int16_t ey, int16_t ed,
                           int32_t ems) {
  fixture::NrtOptions o;
  o.nlat = 2;
  o.nlon = 2;
  o.geom = {1.0f, 1.0f, 0.0f, 0.0f};
  o.start_year = sy;
  o.start_day = sd;
  o.start_msec = sms;
  o.end_year = ey;
  o.end_day = ed;
  o.end_msec = ems;
  o.parms = {2};
  return o;
}

double julian(double date, double time) {
  const double date_time[2] = {date, time};
  double jd = 0.0;
  julian_(date_time, &jd);
  return jd;
}

struct PeriodCase {
  const char *name;
  int16_t sy, sd;
  int32_t sms;
  int16_t ey, ed;
  int32_t ems;
  double start, end;  // expected Julian days
};

TEST(AncGetTime, TimeAttributesGiveJulianDays) {
  // clang-format off
  const PeriodCase cases[] = {
      // 29 February 2024 00:00 to 23:59:59.999.
      {"leap_day_whole_day", 2024, 60, 0, 2024, 60, 86399999, 2460369.5, julian(20240229.0, 235959.999)},
      // Day 60 of a common year is 1 March.
      {"common_year_day_60", 2023, 60, 0, 2023, 60, 43200000, 2460004.5, 2460005.0},
      // The end's leap-year row is chosen by the end's own year.
      {"across_new_year", 2023, 365, 64800000, 2024, 366, 0, 2460310.25, 2460675.5},
      {"quarter_and_three_quarters", 2023, 100, 21600000, 2023, 100, 64800000, 2460044.75, 2460045.25},
  };
  // clang-format on
  fixture::TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(std::string(c.name) + ".hdf");
    fixture::write_nrt(path, period(c.sy, c.sd, c.sms, c.ey, c.ed, c.ems));
    double start = -1, end = -1;
    ASSERT_EQ(anc_get_time(path.c_str(), &start, &end), 0) << ERR_MSG;
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  // 23:59:59.999 is 86399.999 seconds into the day.
  EXPECT_NEAR(julian(20240229.0, 235959.999), 2460369.5 + 86399.999 / 86400.0, 1e-9);
}

TEST(AncGetTime, SecondAskIsAnsweredWithoutOpeningTheFile) {
  fixture::TempDir dir;
  const std::string path = dir.path("a.hdf");
  fixture::write_nrt(path, period(2024, 60, 0, 2024, 60, 86399999));
  double start1 = 0, end1 = 0;
  ASSERT_EQ(anc_get_time(path.c_str(), &start1, &end1), 0) << ERR_MSG;
  std::filesystem::remove(path);
  double start2 = 0, end2 = 0;
  ASSERT_EQ(anc_get_time(path.c_str(), &start2, &end2), 0) << ERR_MSG;
  EXPECT_EQ(start2, start1);
  EXPECT_EQ(end2, end1);
  EXPECT_EQ(start2, 2460369.5);
}

TEST(AncGetTime, AnotherTextForTheSameFileIsAnotherEntry) {
  fixture::TempDir dir;
  const std::string path = dir.path("a.hdf");
  fixture::write_nrt(path, period(2023, 100, 0, 2023, 100, 0));
  double start = 0, end = 0;
  ASSERT_EQ(anc_get_time(path.c_str(), &start, &end), 0) << ERR_MSG;
  // The same file under another name is looked up by its text, so it is
  // opened and read again: the rewritten times show it.
  fixture::write_nrt(path, period(2023, 101, 0, 2023, 101, 0));
  const std::string other = dir.dir + "/./a.hdf";
  ASSERT_EQ(anc_get_time(other.c_str(), &start, &end), 0) << ERR_MSG;
  EXPECT_EQ(start, 2460045.5);
  ASSERT_EQ(anc_get_time(path.c_str(), &start, &end), 0) << ERR_MSG;
  EXPECT_EQ(start, 2460044.5);
}

// Twelve entries, replaced in the order files were opened: the thirteenth
// file takes the first file's entry, and the first, asked for again, is
// opened again and takes the second's.
TEST(AncGetTime, ThirteenthFileReplacesTheFirst) {
  fixture::TempDir dir;
  std::vector<std::string> paths;
  for (int16_t i = 0; i < 13; ++i) {
    paths.push_back(dir.path("f" + std::to_string(i) + ".hdf"));
    fixture::write_nrt(paths.back(), period(2023, static_cast<int16_t>(100 + i), 0, 2023,
                                            static_cast<int16_t>(100 + i), 0));
  }
  double start = 0, end = 0;
  for (int i = 0; i < 13; ++i) {
    ASSERT_EQ(anc_get_time(paths[i].c_str(), &start, &end), 0) << ERR_MSG;
    EXPECT_EQ(start, 2460044.5 + i);
  }
  // Only the first file stays on disk, with other times.
  for (int i = 1; i < 13; ++i) std::filesystem::remove(paths[i]);
  fixture::write_nrt(paths[0], period(2023, 200, 0, 2023, 200, 0));

  for (int i : {12, 5, 1, 11}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(anc_get_time(paths[i].c_str(), &start, &end), 0) << ERR_MSG;
    EXPECT_EQ(start, 2460044.5 + i);
  }
  ASSERT_EQ(anc_get_time(paths[0].c_str(), &start, &end), 0) << ERR_MSG;
  EXPECT_EQ(start, 2460144.5);  // read again from the rewritten file

  // Its entry was the second file's, which now has to be opened again.
  EXPECT_EQ(anc_get_time(paths[1].c_str(), &start, &end), -1);
  EXPECT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- SDstart failed on " + paths[1]);
  // Entries before the one that failed still answer.
  std::filesystem::remove(paths[0]);
  for (int i : {0, 12}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(anc_get_time(paths[i].c_str(), &start, &end), 0) << ERR_MSG;
    EXPECT_EQ(start, i == 0 ? 2460144.5 : 2460044.5 + 12);
  }
}

TEST(AncGetTime, FailedReadIsNotCached) {
  fixture::TempDir dir;
  const std::string path = dir.path("a.hdf");
  auto layout = fixture::nrt_layout(period(2023, 100, 0, 2023, 100, 3600000));
  fixture::remove_attr(layout, "End Millisec");
  fixture::write_hdf4(path, layout);

  double start = -7, end = -7;
  EXPECT_EQ(anc_get_time(path.c_str(), &start, &end), -1);
  EXPECT_STREQ(ERR_MSG, "rdancattr: SDfindattr failed for End Millisec");
  EXPECT_EQ(start, -7);
  EXPECT_EQ(end, -7);

  fixture::write_nrt(path, period(2023, 100, 0, 2023, 100, 3600000));
  ASSERT_EQ(anc_get_time(path.c_str(), &start, &end), 0) << ERR_MSG;
  EXPECT_EQ(start, 2460044.5);
  EXPECT_NEAR(end, 2460044.5 + 1.0 / 24, 1e-9);
}

TEST(AncGetTime, MissingFileFailsWithTheOpenText) {
  fixture::TempDir dir;
  const std::string path = dir.path("absent.hdf");
  double start = -7, end = -7;
  EXPECT_EQ(anc_get_time(path.c_str(), &start, &end), -1);
  EXPECT_EQ(std::string(ERR_MSG), "openHDF: Cannot open file -- SDstart failed on " + path);
  EXPECT_EQ(start, -7);
  EXPECT_EQ(end, -7);
}

Attr attr_f64(const std::string &name, double v) {
  Attr a{name, 6, 1, std::vector<uint8_t>(sizeof v)};
  std::memcpy(a.bytes.data(), &v, sizeof v);
  return a;
}

Attr attr_i8(const std::string &name, int8_t v) {
  return Attr{name, 20, 1, {static_cast<uint8_t>(v)}};
}

// A time attribute of another number type is converted to a value of the
// attribute's width and only warned about.
TEST(AncGetTime, OtherNumberTypeIsConvertedAndWarnedAbout) {
  struct Case {
    const char *name;
    Attr attr;
    const char *warning;  // with %s for the file name
    double start, end;
  };
  const char *const int16_one_blank =
      "\nWARNING: Datatype of Start Year read from %s is not int16. Processing from this point "
      "is unpredictable";
  // clang-format off
  const Case cases[] = {
      {"start_year_int32", fixture::attr_i32("Start Year", 2024), int16_one_blank, 2460369.5, 2460004.5},
      // Only the low 16 bits of a wider year count: 2024 + 65536 is 2024.
      {"start_year_int32_beyond_16_bits", fixture::attr_i32("Start Year", 2024 + 65536), int16_one_blank, 2460369.5, 2460004.5},
      {"start_day_float64", attr_f64("Start Day", 61.0),
       "\nWARNING: Datatype of Start Day read from %s is not int16.  Processing from this point "
       "is unpredictable",
       2460005.5, 2460004.5},
      {"end_year_int32", fixture::attr_i32("End Year", 2024),
       "\nWARNING: Datatype of End Year read from %s is not int16.  Processing from this point "
       "is unpredictable",
       2460004.5, 2460369.5},
      {"end_day_int8", attr_i8("End Day", 59),
       "\nWARNING: Datatype of End Day read from %s is not int16.  Processing from this point "
       "is unpredictable",
       2460004.5, 2460003.5},
      {"start_millisec_int16", fixture::attr_i16("Start Millisec", 21600),
       "\nWARNING: Datatype of Start Millisec read from %s is not int32.  Processing from this "
       "point is unpredictable",
       2460004.5 + 21.6 / 86400, 2460004.5},
      {"end_millisec_float64", attr_f64("End Millisec", 43200000.0),
       "\nWARNING: Datatype of End Millisec read from %s is not int32.  Processing from this "
       "point is unpredictable",
       2460004.5, 2460005.0},
  };
  // clang-format on
  fixture::TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(std::string(c.name) + ".hdf");
    // 1 March 2023 00:00 at both ends unless the case says otherwise.
    auto layout = fixture::nrt_layout(period(2023, 60, 0, 2023, 60, 0));
    fixture::replace_attr(layout, c.attr);
    fixture::write_hdf4(path, layout);
    double start = 0, end = 0;
    CaptureStderr();
    const int32_t result = anc_get_time(path.c_str(), &start, &end);
    const std::string err = GetCapturedStderr();
    ASSERT_EQ(result, 0) << ERR_MSG;
    char expected[1024];
    std::snprintf(expected, sizeof expected, c.warning, path.c_str());
    EXPECT_EQ(err, expected);
    EXPECT_NEAR(start, c.start, 1e-9);
    EXPECT_NEAR(end, c.end, 1e-9);
  }
}

TEST(AncGetTime, ExpectedNumberTypesWarnAboutNothing) {
  fixture::TempDir dir;
  const std::string path = dir.path("a.hdf");
  fixture::write_nrt(path, period(2023, 60, 0, 2023, 60, 0));
  double start = 0, end = 0;
  CaptureStderr();
  ASSERT_EQ(anc_get_time(path.c_str(), &start, &end), 0) << ERR_MSG;
  EXPECT_EQ(GetCapturedStderr(), "");
}

}  // namespace
